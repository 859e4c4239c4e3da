// The window's pictures, drawn in code so they look the same on every
// desktop. The lists have the counts and sizes that the pages index into:
//   imglstMain  8 (16x16): 0 ok, 1 failed, 2 present, 3 information,
//                           4 working, 5 queued, 6 folder, 7 device
//   imglstMenus 22 (16x16): popup menu items
//   imgs16, imgs32 2 (16x16, 32x32): 0 package, 1 ".ipa" application
//   imgsTab     3 (16x16): Cydia Cache, Cydia AutoInstall, AppCake Folder
//   imgsTool    5 (16x16): 0 refresh, 1 Start, 2 Stop, 3 pause, 4 download
//   imgsToolDis 5 (16x16): the same, disabled look
#pragma once

#include <QIcon>
#include <QList>

class TImageLists {
public:
    TImageLists();

    QList<QIcon> imglstMain;
    QList<QIcon> imglstMenus;
    QList<QIcon> imgs16;
    QList<QIcon> imgs32;
    QList<QIcon> imgsTab;
    QList<QIcon> imgsTool;
    QList<QIcon> imgsToolDis;

    // A toolbar picture with its disabled look attached, for a button.
    [[nodiscard]] QIcon ToolIcon(int index) const;
    // The window's own icon.
    [[nodiscard]] static QIcon AppIcon();
};
