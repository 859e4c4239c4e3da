// The Settings tab: proxy, HTTP compatibility and confirmation switches. The
// controls hold the settings while the program runs; other pages read the
// switches, and the handlers push proxy, user agent and header lines into
// both HTTP clients of the window.
#pragma once

#include "base/AppSettings.h"
#include "gui/shell/TMainPage.h"

#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TSettingsPage final : public TMainPage {
    Q_OBJECT
public:
    explicit TSettingsPage(TfrmMain& main, QWidget* parent = nullptr);

    // Steps 5 to 8 of loading the settings: confirmations, proxy (with
    // chkUseProxyClick as soon as "Use Proxy" is set), user agent, headers.
    void LoadFrom(const drovik::AppSettings& settings, const std::string& password);
    // The controls' values into settings (confirmations, proxy, compatibility).
    void StoreInto(drovik::AppSettings& settings) const;

    // Handlers.
    void chkUseProxyClick();
    void ApplyProxySettings();
    void chkXHeadersClick();

    // What the controls hold.
    [[nodiscard]] bool DragDropConfirm() const;
    [[nodiscard]] bool CopyConfirm() const;
    [[nodiscard]] std::string UserAgent() const;
    [[nodiscard]] bool UseXHeaders() const;
    // The memo's lines as typed; an empty memo has none.
    [[nodiscard]] std::vector<std::string> HeaderLines() const;
    [[nodiscard]] std::string Password() const;
    // Tells where the password is kept (in place of a warning that it is not safe).
    void SetPasswordNote(const QString& text);

private:
    QGroupBox* grpProxy;
    QCheckBox* chkUseProxy;
    QLabel* lblProxyIP;
    QLineEdit* txtProxyIP;
    QLabel* lblProxyPort;
    QLineEdit* txtProxyPort;
    QLabel* lblProxyUser;
    QLineEdit* txtProxyUser;
    QLabel* lblProxyPassword;
    QLineEdit* txtProxyPassword;
    QLabel* lblProxyWarning;
    QGroupBox* grpCompat;
    QLabel* lblUserAgent;
    QLineEdit* txtUserAgent;
    QCheckBox* chkXHeaders;
    QPlainTextEdit* memoXHeaders;
    QGroupBox* grpInterface;
    QCheckBox* chkDragDropConfirm;
    QCheckBox* chkCopyConfirm;
    QLabel* lblVersion;
};
