// The Settings tab: proxy, HTTP compatibility and confirmation switches. It
// edits the window's settings model: every edit of a control is written into
// the model at once, and the page tells the window what changed (the proxy at
// once; the user agent and header lines when "Use X-Headers" is clicked, and
// otherwise on the next tab switch, which the window handles). The page knows
// neither the window nor the HTTP clients.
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
    // settings and password belong to the window and outlive the page.
    TSettingsPage(TfrmMain& main, drovik::AppSettings& settings, std::string& password, QWidget* parent = nullptr);

    // The model into the controls: confirmations, proxy (fields enabled with
    // "Use Proxy"), user agent, headers. Writes nothing back.
    void ShowSettings();

    // The memo's lines as typed; an empty memo has none.
    [[nodiscard]] std::vector<std::string> HeaderLines() const;
    // Tells where the password is kept (in place of a warning that it is not safe).
    void SetPasswordNote(const QString& text);

signals:
    // "Use Proxy" or a proxy field changed: the window applies the proxy now.
    void ProxyEdited();
    // "Use X-Headers" was clicked: the window applies agent and headers now.
    void RequestHeadersEdited();

private:
    void chkUseProxyClick();
    void chkXHeadersClick();
    void EnableProxyFields(bool on);
    // The controls' current values into the model (not while ShowSettings runs).
    void StoreProxy();
    void StoreCompatibility();
    void StoreConfirmations();

    drovik::AppSettings& settings_;
    std::string& password_;
    bool showing_ = false;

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
