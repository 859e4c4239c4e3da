// The in-place editor of a source caption. The page decides whether an edit
// may start (lstSourcesEditing) and what a confirmed text becomes
// (lstSourcesEdited); a cancelled edit changes nothing. The captions are
// drawn as TShownTextDelegate draws them.
#pragma once

#include "gui/shell/TShownTextDelegate.h"

#include <functional>

class TSourceEditDelegate final : public TShownTextDelegate {
    Q_OBJECT
public:
    using Editing = std::function<bool(const QModelIndex& index)>;
    using Edited = std::function<QString(const QModelIndex& index, const QString& text)>;

    TSourceEditDelegate(Editing editing, Edited edited, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    Editing editing_;
    Edited edited_;
};
