#include "TfrmMain.h"

#include "base/AppSettings.h"
#include "base/IniFile.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "gui/shell/TApplication.h"
#include "gui/shell/TSettingsPage.h"
#include "sources/HttpClient.h"
#include "sources/HttpSettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {

constexpr int ToolbarHeight = 25;
constexpr int StatusBarHeight = 19;
constexpr int WaitPanelWidth = 325;
constexpr int WaitPanelHeight = 45;
// The progress bar leaves the last pixels of its panel free.
constexpr int ProgressGap = 15;

} // namespace

TfrmMain::TfrmMain(drovik::ProgramFolder folder, std::filesystem::path settingsFile, drovik::SecretStore& secrets,
                   drovik::Questions& questions, TPageFactory& pages, QWidget* parent)
    : QMainWindow(parent),
      folder_(std::move(folder)),
      settingsFile_(std::move(settingsFile)),
      secrets_(secrets),
      questions_(questions),
      http_(std::make_unique<drovik::HttpClient>()),
      deb_(std::make_unique<drovik::HttpClient>())
{
    BuildFrame(pages);
    if (auto* app = TApplication::Instance())
        app->SetErrorHandler([this](const std::string& text) { ShowError(text); });
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // Work on another thread may use the catalogue, the folders and the
    // status bar, all of which end before the pages do.
    if (fileManager_)
        fileManager_->EndDeviceWork();
    if (auto* app = TApplication::Instance())
        app->SetErrorHandler(nullptr);
}

void TfrmMain::BuildFrame(TPageFactory& pages)
{
    setObjectName("frmMain");
    setWindowTitle("Drovik II");
    setWindowIcon(TImageLists::AppIcon());
    resize(DesignWidth, DesignHeight);
    move(DesignLeft, DesignTop);

    tbMain = new QToolBar(this);
    tbMain->setObjectName("tbMain");
    tbMain->setMovable(false);
    tbMain->setFloatable(false);
    tbMain->setIconSize(QSize(16, 16));
    tbMain->setFixedHeight(ToolbarHeight);
    tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbMain->setContextMenuPolicy(Qt::PreventContextMenu);
    tbtnStart = tbMain->addAction(images_.ToolIcon(1), "Start");
    tbtnStart->setObjectName("tbtnStart");
    tbtnStop = tbMain->addAction(images_.ToolIcon(2), "Stop");
    tbtnStop->setObjectName("tbtnStop");
    tbtnStart->setEnabled(false);
    tbtnStop->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, tbMain);
    connect(tbtnStart, &QAction::triggered, this, Guarded([this] { tbtnStartClick(); }));
    connect(tbtnStop, &QAction::triggered, this, Guarded([this] { tbtnStopClick(); }));

    // Panel 0 (status text) and panel 1 (progress) are placed by FormResize;
    // the status bar's own layout is not used.
    stMain = new QStatusBar(this);
    stMain->setObjectName("stMain");
    stMain->setSizeGripEnabled(false);
    stMain->setFixedHeight(StatusBarHeight);
    stStatusText = new QLabel("Status", stMain);
    stStatusText->setObjectName("stStatusText");
    stStatusText->setIndent(3);
    stProgress = new QProgressBar(stMain);
    stProgress->setObjectName("stProgress");
    stProgress->setRange(0, 100);
    stProgress->setValue(0);
    stProgress->setTextVisible(false);
    // Shown only while a transfer reports progress: idle, an empty box would
    // read as a text field.
    stProgress->hide();
    setStatusBar(stMain);
    status_ = std::make_unique<TStatusReporter>(*stStatusText, *stProgress);

    pgMain = new QTabWidget(this);
    pgMain->setObjectName("pgMain");
    pgMain->setDocumentMode(false);
    sources_ = pages.MakeSourcesPage(*this);
    packages_ = pages.MakePackagesPage(*this);
    downloads_ = pages.MakeDownloadsPage(*this);
    fileManager_ = pages.MakeFileManagerPage(*this);
    settingsPage_ = new TSettingsPage(*this, settings_, proxyPassword_);
    const std::pair<TMainPage*, const char*> tabs[] = {{sources_, "tabSources"},
                                                       {packages_, "tabPackages"},
                                                       {downloads_, "tabDownloads"},
                                                       {fileManager_, "tabFileManager"},
                                                       {settingsPage_, "tabSettings"}};
    const char* captions[] = {"Sources", "Packages", "Downloads", "File Manager", "Settings"};
    for (int i = 0; i < 5; ++i) {
        tabs[i].first->setObjectName(tabs[i].second);
        pgMain->addTab(tabs[i].first, captions[i]);
    }
    // A first start (no settings) opens on the sources, where a new user begins.
    pgMain->setCurrentIndex(tabSources);
    setCentralWidget(pgMain);
    connect(pgMain, &QTabWidget::currentChanged, this, Guarded([this](int index) { pgMainTabChanged(index); }));
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName("scFind");
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, Guarded([this] { FindShortcut(); }));

    // Like any desktop window the frame may be made as small as the user
    // likes; the resize rules cope with any size.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);

    panWait = new QLabel(this);
    panWait->setObjectName("panWait");
    panWait->setAlignment(Qt::AlignCenter);
    panWait->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panWait->setLineWidth(2);
    panWait->setAutoFillBackground(true);
    QFont bold = panWait->font();
    bold.setBold(true);
    panWait->setFont(bold);
    panWait->setFixedSize(WaitPanelWidth, WaitPanelHeight);
    panWait->hide();

    for (drovik::HttpClient* client : {http_.get(), deb_.get()}) {
        client->SetOnProgress([this](int percent) { HTTPProgress(percent); });
        client->SetOnAborted([this] { HTTPAborted(); });
    }
    settingsPage_->SetPasswordNote(QString::fromStdString(secrets_.Where()));
    connect(settingsPage_, &TSettingsPage::ProxyEdited, this, Guarded([this] {
                for (drovik::HttpClient* client : {http_.get(), deb_.get()})
                    drovik::ApplyProxySettings(*client, settings_, proxyPassword_);
                HttpSettingsChanged();
            }));
    connect(settingsPage_, &TSettingsPage::RequestHeadersEdited, this, Guarded([this] { ApplyRequestHeaders(); }));
    catalogue_ = std::make_unique<drovik::CatalogueDb>(folder_, *status_);
}

// The start-up sequence, top to bottom; the steps that belong to a page are
// its hooks. Their order matters: the settings place the window before it is
// first shown, the catalogue must be open before any page reads it, and the
// device is looked for last because that may wait for a phone.
void TfrmMain::FormCreate()
{
    try {
        // The work folders first: every later step may write into them.
        folder_.EnsureWorkFolders();
        // The status bar's panels are placed by FormResize; the link labels'
        // hand pointer is the toolkit's own (Qt::PointingHandCursor).
        SetProgress(0);
        // Geometry, tabs, columns, confirmations, proxy and headers (this runs
        // pgMainChange once for the restored tab).
        LoadSettings();
        // Show the window behind the wait panel and let it paint once, since
        // loading the catalogue blocks the thread.
        SetStatusText("Loading database...");
        SetProgress(0);
        show();
        ShowWaitPanel("Loading database, please wait");
        QCoreApplication::processEvents();
        // The catalogue (parses every index when base.db is missing), then
        // the pages that show it: sources, downloads, the package view and its
        // Source and Section filters, which run the filtered package query.
        // Indexes that cannot be read are named; the catalogue still opens
        // with the others, so the program stays usable.
        if (const drovik::Outcome loaded = drovik::LoadCatalogue(*catalogue_); !loaded.Ok())
            questions_.ShowError(loaded.text);
        sources_->LoadRepos();
        downloads_->LoadDownloads();
        packages_->OpenPackageQuery();
        packages_->FillFilters();
        // The device plugin; a failure to load it is only reported.
        SetStatusText("Connecting to AppleMobileDevice...");
        ShowWaitPanel("Searching for Mobile Device...");
        if (!fileManager_->LoadDevicePlugin())
            SetStatusText("AppleMobileDevice connection error");
        else if (fileManager_->IsDevicePresent())
            SetStatusText("iPhone/iPod found");
        else
            SetStatusText("No iPhone/iPod found");
        // Start button and request headers for the active tab, now that its
        // page has its data; a Stop pressed during start-up is not meant for
        // the first batch.
        pgMainChange();
        stop_.Clear();
        HideWaitPanel();
    } catch (const std::exception& e) {
        // The later steps do not run; the window stays usable with what the
        // earlier ones produced.
        ShowError(e.what());
    }
}

// The shutdown sequence. A failed step is shown and the sequence goes on, so
// the window always closes and never stays disabled.
void TfrmMain::FormCloseQuery()
{
    const auto attempt = [this](auto step) {
        try {
            step();
        } catch (const std::exception& e) {
            questions_.ShowError(e.what());
        }
    };
    ShowWaitPanel("Saving database, please wait");
    SetStatusText("Shutdown");
    repaint();
    // The catalogue first: it is what a user would lose.
    attempt([this] { catalogue_->SaveDatabase(); });
    // Cancel running transfers, package client first; errors are ignored.
    try {
        if (deb_->IsBusy())
            deb_->AbortFetch();
        if (http_->IsBusy())
            http_->AbortFetch();
    } catch (...) {}
    attempt([this] { SaveSettings(); });
    // The plugin last: nothing calls into it after this.
    attempt([this] { fileManager_->UnloadDevicePlugin(); });
    // The close goes ahead; the wait panel stays until the window is gone.
}

bool TfrmMain::WorkRunning() const
{
    return busyDepth_ > 0 || waiting_ || http_->IsBusy() || deb_->IsBusy();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (closed_) {
        event->accept();
        return;
    }
    if (WorkRunning()) {
        // The request arrived from inside running work (a fetch's event
        // pump, say). Closing the catalogue under it would break it, so ask
        // it to stop and close as soon as it has ended.
        stop_.Request();
        if (deb_->IsBusy())
            deb_->AbortFetch();
        if (http_->IsBusy())
            http_->AbortFetch();
        event->ignore();
        QTimer::singleShot(100, this, &TfrmMain::close);
        return;
    }
    closed_ = true;
    FormCloseQuery();
    event->accept();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmMain::FormResize()
{
    const int clientWidth = width();
    const int clientHeight = height();
    // Panel 0: the status text, hidden when the window is narrower than the
    // progress panel.
    statusPanelWidth_ = clientWidth - ProgressPanelWidth;
    stStatusText->setGeometry(0, 0, std::max(0, statusPanelWidth_), stMain->height());
    stStatusText->setVisible(statusPanelWidth_ > 0);
    // Panel 1 (stMainDrawPanel): the progress bar covers it but its last pixels.
    const QRect panel(clientWidth - ProgressPanelWidth, 0, ProgressPanelWidth, stMain->height());
    stProgress->setGeometry(panel.left(), panel.top(), panel.width() - ProgressGap, panel.height());
    // The pages' own rules (splitters, lists, the details panel).
    for (int i = 0; i < pgMain->count(); ++i)
        PageAt(i)->FrameResized();
    // The wait panel stays centred (C++ division truncates toward zero).
    panWait->move((clientWidth - panWait->width()) / 2, (clientHeight - panWait->height()) / 2);
}

void TfrmMain::pgMainChange()
{
    // Edits of the user agent and header lines take effect on a tab switch.
    ApplyRequestHeaders();
    TMainPage* page = PageAt(pgMain->currentIndex());
    if (!page)
        return; // no active tab: Start unchanged
    // The page refreshes what it shows and decides Start.
    page->Activated();
    SetStartEnabled(page->StartEnabled(StopEnabled()));
}

void TfrmMain::UpdateStartButton()
{
    if (TMainPage* page = PageAt(pgMain->currentIndex()))
        SetStartEnabled(page->StartEnabled(StopEnabled()));
}

void TfrmMain::pgMainTabChanged(int index)
{
    // While work runs its status is the window's, whichever tab shows.
    if (statusTab_ >= 0 && statusTab_ < 5 && index >= 0 && index < 5 && !WorkRunning()) {
        tabStatus_[statusTab_] = StatusText();
        SetStatusText(tabStatus_[index].isEmpty() ? QStringLiteral("Ready") : tabStatus_[index]);
    }
    statusTab_ = index;
    pgMainChange();
}

void TfrmMain::FindShortcut()
{
    if (waiting_)
        return;
    pgMain->setCurrentIndex(tabPackages);
    packages_->FocusSearch();
}

void TfrmMain::tbtnStartClick()
{
    if (TMainPage* page = PageAt(pgMain->currentIndex()))
        page->StartClicked();
}

void TfrmMain::tbtnStopClick()
{
    stop_.Request();
    if (deb_->IsBusy())
        deb_->AbortFetch();
    if (http_->IsBusy())
        http_->AbortFetch();
}

void TfrmMain::HTTPProgress(int percent)
{
    SetProgress(percent);
}

void TfrmMain::HTTPAborted()
{
    SetStatusText("Aborted");
}

void TfrmMain::LoadSettings()
{
    // Where the file is silent the model keeps what it holds now.
    settings_.Load(drovik::IniFile(settingsFile_));
    const auto& w = settings_.window;
    const auto given = [](int value) { return value != drovik::AppSettings::Unchanged; };

    // Geometry, splitters and the active tab first: the tab switch that
    // follows lays the pages out, and the column widths are applied after it.
    resize(given(w.width) ? w.width : width(), given(w.height) ? w.height : height());
    move(given(w.left) ? w.left : x(), given(w.top) ? w.top : y());
    for (int i = 0; i < pgMain->count(); ++i)
        PageAt(i)->ApplyPlacement(w);
    if (w.tab >= 0 && w.tab < pgMain->count()) {
        const QSignalBlocker quiet(pgMain);
        pgMain->setCurrentIndex(w.tab);
        statusTab_ = w.tab;
    }
    pgMainChange();
    for (int i = 0; i < pgMain->count(); ++i)
        PageAt(i)->ApplyColumns(w);
    // Confirmations, proxy, compatibility, headers. The password comes from
    // the secret store; one an older file held is taken over.
    proxyPassword_ = settings_.ProxyPassword(secrets_);
    settingsPage_->ShowSettings();
    for (drovik::HttpClient* client : {http_.get(), deb_.get()})
        drovik::ApplyHttpSettings(*client, settings_, proxyPassword_);
    HttpSettingsChanged();
}

void TfrmMain::SaveSettings()
{
    drovik::IniFile ini(settingsFile_);
    drovik::AppSettings s = settings_;
    // The client area's size and the frame's position, which restore the
    // window exactly whatever the desktop's frame is; the pages add theirs.
    s.window = {};
    s.window.width = width();
    s.window.height = height();
    s.window.left = x();
    s.window.top = y();
    s.window.tab = pgMain->currentIndex();
    for (int i = 0; i < pgMain->count(); ++i)
        PageAt(i)->StoreLayout(s.window);
    s.Save(ini);
    // The password goes to the secret store even when the file is refused.
    std::exception_ptr failure;
    try {
        ini.Save();
    } catch (...) {
        failure = std::current_exception();
    }
    secrets_.SavePassword(proxyPassword_);
    if (failure)
        std::rethrow_exception(failure);
}

void TfrmMain::ApplyRequestHeaders()
{
    for (drovik::HttpClient* client : {http_.get(), deb_.get()})
        drovik::ApplyRequestHeaders(*client, settings_);
    HttpSettingsChanged();
}

void TfrmMain::HttpSettingsChanged()
{
    // The pages' own clients (the icon fetcher) follow the window's.
    for (int i = 0; i < pgMain->count(); ++i)
        if (TMainPage* page = PageAt(i))
            page->HttpSettingsChanged();
}

void TfrmMain::SetStatusText(const QString& text)
{
    status_->SetStatus(text.toStdString());
}

QString TfrmMain::StatusText() const
{
    return stStatusText->text();
}

void TfrmMain::ShowOutcome(const drovik::Outcome& outcome)
{
    // A finished command may say what it did ("3 files copied to ...").
    if (!outcome.Declined() && !outcome.text.empty())
        SetStatusText(QString::fromStdString(outcome.text));
}

void TfrmMain::SetProgress(int percent)
{
    status_->SetProgress(percent);
}

void TfrmMain::ShowWaitPanel(const QString& message)
{
    panWait->setText(message);
    if (!waiting_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    waiting_ = true;
    panWait->show();
    panWait->raise();
    // During a batch the toolbar offers Stop only (Start is off), and Stop
    // must reach the work behind the panel.
    tbMain->setEnabled(batch_ != nullptr);
    pgMain->setEnabled(false);
    // The caller blocks the GUI thread next, so paint now.
    repaint();
}

void TfrmMain::HideWaitPanel()
{
    if (waiting_)
        QApplication::restoreOverrideCursor();
    waiting_ = false;
    panWait->hide();
    tbMain->setEnabled(true);
    pgMain->setEnabled(true);
    repaint();
}

void TfrmMain::ShowError(const std::string& text)
{
    HideWaitPanel();
    questions_.ShowError(text);
}

bool TfrmMain::RefuseWhileBatchRuns()
{
    if (!batch_)
        return false;
    SetStatusText(QString("%1 is running: wait for it to end or press Stop").arg(batch_));
    return true;
}

void TfrmMain::SetStartEnabled(bool enabled)
{
    tbtnStart->setEnabled(enabled);
}

void TfrmMain::SetStopEnabled(bool enabled)
{
    tbtnStop->setEnabled(enabled);
}

bool TfrmMain::StartEnabled() const
{
    return tbtnStart->isEnabled();
}

bool TfrmMain::StopEnabled() const
{
    return tbtnStop->isEnabled();
}

int TfrmMain::ActiveTab() const
{
    return pgMain->currentIndex();
}

TMainPage* TfrmMain::PageAt(int index) const
{
    return qobject_cast<TMainPage*>(pgMain->widget(index));
}
