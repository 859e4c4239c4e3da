/*
 * Builds the Settings tab's controls and layout, fills them from the window's AppSettings and
 * password string, and writes each edit straight back into them. ShowSettings sets showing_ around
 * its writes, so the change signals that reach the Store methods do not copy half-filled controls
 * back into the model. Proxy edits and a Use Proxy click emit ProxyEdited, and a Use X-Headers
 * click emits RequestHeadersEdited. User agent, header text and confirmation edits only update the
 * model.
 */
#include "TSettingsPage.h"

#include "base/SettingsText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#ifndef DROVIK_VERSION
// With an empty version, lblVersion shows just the program name once its text is trimmed.
#define DROVIK_VERSION ""
#endif

namespace {

// Sets the Qt object name and returns the same widget, so creating, naming and assigning a widget
// fit in one expression.
template <class T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

// Used for each std::string shown on this page; fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Every widget is parented to its group box or to the page, so Qt deletes it with the page. All
// defaults are set before the connects at the end, so none of them is written into the model
// during construction.
TSettingsPage::TSettingsPage(TfrmMain& main, drovik::AppSettings& settings, std::string& password, QWidget* parent)
    : TMainPage(main, parent), settings_(settings), password_(password)
{
    grpProxy = Named(new QGroupBox(" Proxy ", this), "grpProxy");
    chkUseProxy = Named(new QCheckBox("Use Proxy", grpProxy), "chkUseProxy");
    lblProxyIP = Named(new QLabel("IP", grpProxy), "lblProxyIP");
    txtProxyIP = Named(new QLineEdit(grpProxy), "txtProxyIP");
    // Four groups of up to three digits; unfilled places show as blanks.
    txtProxyIP->setInputMask("000.000.000.000; ");
    // The empty masked form: the three dots with a blank in every digit place.
    txtProxyIP->setText("   .   .   .   ");
    lblProxyPort = Named(new QLabel("Port", grpProxy), "lblProxyPort");
    txtProxyPort = Named(new QLineEdit(grpProxy), "txtProxyPort");
    txtProxyPort->setInputMask("00000; ");
    lblProxyUser = Named(new QLabel("User", grpProxy), "lblProxyUser");
    txtProxyUser = Named(new QLineEdit(grpProxy), "txtProxyUser");
    lblProxyPassword = Named(new QLabel("Password", grpProxy), "lblProxyPassword");
    txtProxyPassword = Named(new QLineEdit(grpProxy), "txtProxyPassword");
    txtProxyPassword->setEchoMode(QLineEdit::Password);
    lblProxyWarning = Named(new QLabel(grpProxy), "lblProxyWarning");
    lblProxyWarning->setEnabled(false);
    lblProxyWarning->setWordWrap(true);

    // The widest possible address plus 16 pixels of extra room, so the fixed-width field never
    // clips a full address.
    const int fieldWidth = txtProxyIP->fontMetrics().horizontalAdvance("000.000.000.000") + 16;
    txtProxyIP->setFixedWidth(fieldWidth);
    txtProxyPort->setFixedWidth(txtProxyPort->fontMetrics().horizontalAdvance("00000") + 16);
    auto* proxyForm = new QFormLayout;
    proxyForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    proxyForm->addRow(lblProxyIP, txtProxyIP);
    proxyForm->addRow(lblProxyPort, txtProxyPort);
    proxyForm->addRow(lblProxyUser, txtProxyUser);
    proxyForm->addRow(lblProxyPassword, txtProxyPassword);
    auto* proxyBox = new QVBoxLayout(grpProxy);
    proxyBox->addWidget(chkUseProxy);
    proxyBox->addLayout(proxyForm);
    proxyBox->addWidget(lblProxyWarning);
    // The proxy rows start disabled. chkUseProxy stays enabled so the user can turn them on, and
    // ShowSettings or a click sets their state later.
    for (QWidget* w : std::initializer_list<QWidget*>{lblProxyIP, txtProxyIP, lblProxyPort, txtProxyPort, lblProxyUser,
                                                      txtProxyUser, lblProxyPassword, txtProxyPassword})
        w->setEnabled(false);

    grpCompat = Named(new QGroupBox(" Compatibility ", this), "grpCompat");
    lblUserAgent = Named(new QLabel("User Agent", grpCompat), "lblUserAgent");
    // Starts with the model's default agent; ShowSettings replaces it with the stored value.
    txtUserAgent = Named(new QLineEdit(drovik::AppSettings::DefaultUserAgent, grpCompat), "txtUserAgent");
    chkXHeaders = Named(new QCheckBox("Use X-Headers", grpCompat), "chkXHeaders");
    chkXHeaders->setChecked(true);
    memoXHeaders = Named(new QPlainTextEdit(grpCompat), "memoXHeaders");
    memoXHeaders->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoXHeaders->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoXHeaders->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Sample lines that are shown until ShowSettings writes the model's list.
    memoXHeaders->setPlainText("X-Firmware: 3.1.2\nX-Machine: iPhone1,1");
    auto* compatBox = new QGridLayout(grpCompat);
    compatBox->addWidget(lblUserAgent, 0, 0);
    compatBox->addWidget(txtUserAgent, 0, 1);
    compatBox->addWidget(chkXHeaders, 1, 1);
    compatBox->addWidget(memoXHeaders, 2, 0, 1, 2);
    compatBox->setColumnStretch(1, 1);

    grpInterface = Named(new QGroupBox(" Interface ", this), "grpInterface");
    chkDragDropConfirm = Named(new QCheckBox("Drag and Drop Confirmations", grpInterface), "chkDragDropConfirm");
    chkCopyConfirm = Named(new QCheckBox("Copy Confirmations", grpInterface), "chkCopyConfirm");
    chkDragDropConfirm->setChecked(true);
    chkCopyConfirm->setChecked(true);
    auto* interfaceBox = new QVBoxLayout(grpInterface);
    interfaceBox->addWidget(chkDragDropConfirm);
    interfaceBox->addWidget(chkCopyConfirm);

    lblVersion = Named(new QLabel(QString("Drovik II %1").arg(DROVIK_VERSION).trimmed(), this), "lblVersion");
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(grpProxy, 0, 0);
    grid->addWidget(grpInterface, 1, 0);
    // Compatibility spans rows 0 to 2 of column 1. Row 2 is empty on the left, and its stretch
    // takes the spare height, so the proxy and interface groups keep their natural size.
    grid->addWidget(grpCompat, 0, 1, 3, 1);
    grid->addWidget(lblVersion, 3, 0, 1, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    grid->setRowStretch(2, 1);

    // The handlers only write the model and tell the window; they throw nothing.
    connect(chkUseProxy, &QCheckBox::clicked, this, [this] { chkUseProxyClick(); });
    // These two checkboxes use clicked, which fires only on a user action, so the setChecked calls
    // in ShowSettings never run these handlers or emit their signals.
    connect(chkXHeaders, &QCheckBox::clicked, this, [this] { chkXHeadersClick(); });
    // Any proxy field change stores the whole proxy group and emits ProxyEdited. While showing_ is
    // set, the store returns early but the signal is still emitted.
    for (QLineEdit* edit : {txtProxyIP, txtProxyPort, txtProxyUser, txtProxyPassword})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            StoreProxy();
            emit ProxyEdited();
        });
    // Agent and header-text edits only update the model; no signal is emitted here.
    connect(txtUserAgent, &QLineEdit::textChanged, this, [this] { StoreCompatibility(); });
    connect(memoXHeaders, &QPlainTextEdit::textChanged, this, [this] { StoreCompatibility(); });
    // toggled also fires on setChecked, so during ShowSettings these handlers depend on showing_
    // to do nothing.
    for (QCheckBox* box : {chkDragDropConfirm, chkCopyConfirm})
        connect(box, &QCheckBox::toggled, this, [this] { StoreConfirmations(); });
}

// Fills the controls in this order: confirmations, proxy, compatibility, then headers. showing_ is
// cleared only after the last control is filled.
void TSettingsPage::ShowSettings()
{
    // Each control's own signal would write the half-shown controls back.
    showing_ = true;
    const drovik::AppSettings& s = settings_;
    chkDragDropConfirm->setChecked(s.dragDropConfirm);
    chkCopyConfirm->setChecked(s.copyConfirm);

    chkUseProxy->setChecked(s.useProxy);
    // setChecked does not emit clicked, so the proxy fields' enabled state has to be set here to
    // match the stored flag.
    EnableProxyFields(s.useProxy);
    txtProxyIP->setText(Q(drovik::TrimBlanks(s.proxyIp)));
    // The port is written in decimal, for example 8080 as "8080"; the "00000" mask admits at most
    // five digits.
    txtProxyPort->setText(QString::number(s.proxyPort));
    txtProxyUser->setText(Q(s.proxyUser));
    // The password is held outside the settings model, in the window's own string.
    txtProxyPassword->setText(Q(password_));

    txtUserAgent->setText(Q(s.userAgent));
    chkXHeaders->setChecked(s.useXHeaders);
    memoXHeaders->setEnabled(s.useXHeaders);

    QStringList lines;
    for (const auto& line : s.xHeaders)
        lines << Q(line);
    // The stored lines are joined with '\n'. For example, ["A: 1", "B: 2"] shows as two memo
    // lines, and HeaderLines reads them back as the same two lines.
    memoXHeaders->setPlainText(lines.join('\n'));
    showing_ = false;
}

// IP and port are read through displayText, which includes the mask's blank fill; user and
// password are read as plain text.
void TSettingsPage::StoreProxy()
{
    if (showing_)
        return;
    settings_.useProxy = chkUseProxy->isChecked();
    // The shown address still holds the mask's blanks, so it goes through TrimBlanks before it is
    // stored.
    settings_.proxyIp = drovik::TrimBlanks(txtProxyIP->displayText().toStdString());
    settings_.proxyPort = drovik::PortFromField(txtProxyPort->displayText().toStdString());
    settings_.proxyUser = txtProxyUser->text().toStdString();
    password_ = txtProxyPassword->text().toStdString();
}

// The agent, the X-Headers flag and the memo's lines are stored together whenever any one of them
// changes.
void TSettingsPage::StoreCompatibility()
{
    if (showing_)
        return;
    settings_.userAgent = txtUserAgent->text().toStdString();
    settings_.useXHeaders = chkXHeaders->isChecked();
    settings_.xHeaders = HeaderLines();
}

void TSettingsPage::StoreConfirmations()
{
    if (showing_)
        return;
    settings_.dragDropConfirm = chkDragDropConfirm->isChecked();
    settings_.copyConfirm = chkCopyConfirm->isChecked();
}

// Sets the four proxy labels and four proxy fields together; chkUseProxy and the warning label are
// left as they are.
void TSettingsPage::EnableProxyFields(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{lblProxyIP, txtProxyIP, lblProxyPort, txtProxyPort, lblProxyUser,
                                                      txtProxyUser, lblProxyPassword, txtProxyPassword})
        w->setEnabled(on);
}

// Runs on a user click: the fields are enabled to match, the proxy is stored with the new flag,
// and only then is the window told.
void TSettingsPage::chkUseProxyClick()
{
    EnableProxyFields(chkUseProxy->isChecked());
    StoreProxy();
    emit ProxyEdited();
}

// The memo is enabled to match the flag, the agent and headers are stored, and then the window
// applies them.
void TSettingsPage::chkXHeadersClick()
{
    memoXHeaders->setEnabled(chkXHeaders->isChecked());
    StoreCompatibility();
    emit RequestHeadersEdited();
}

// Example: "A: 1\nB: 2\n" is chopped to "A: 1\nB: 2" and gives two lines, and "A\n\nB" keeps its
// empty middle line.
std::vector<std::string> TSettingsPage::HeaderLines() const
{
    QString text = memoXHeaders->toPlainText();
    // A final line break ends the last line; it does not start another one.
    if (text.endsWith('\n'))
        text.chop(1);
    std::vector<std::string> lines;
    // Empty text in a single block is an empty memo, which gives no lines. A memo holding just
    // "\n" has two blocks, so it does not return here and yields one empty line.
    if (text.isEmpty() && memoXHeaders->document()->blockCount() <= 1)
        return lines;
    for (const QString& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

// The text goes into the disabled, word-wrapped label under the proxy fields.
void TSettingsPage::SetPasswordNote(const QString& text)
{
    lblProxyWarning->setText(text);
}
