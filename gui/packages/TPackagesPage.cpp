#include "gui/packages/TPackagesPage.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/PackageChecks.h"
#include "catalogue/PackageQuery.h"
#include "catalogue/RepositoryName.h"
#include "gui/packages/PackageLinks.h"
#include "gui/packages/TDetailLabel.h"
#include "gui/packages/TPackageCardDelegate.h"
#include "gui/packages/TPackageListModel.h"
#include "gui/packages/TIconFetcher.h"
#include "gui/packages/TReadingOrderWorker.h"
#include "gui/shell/TEmptyHint.h"
#include "gui/shell/TGuarded.h"
#include "gui/shell/TShownText.h"
#include "gui/shell/TSizeText.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <utility>

namespace {

constexpr int kFilterPanelHeight = 102;
constexpr const char* kAll = "- All -";
// Characters a Source or Section choice shows.
constexpr qsizetype kChoiceLength = 200;

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* Caption(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

TPackagesPage::TPackagesPage(CatalogueSource catalogue, drovik::StatusReporter& status, QWidget* parent)
    : QWidget(parent),
      catalogue_(std::move(catalogue)),
      status_(status),
      openLink_([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    // A package's icon address is the Icon value its index gave the version
    // the catalogue holds.
    iconUrlLookup_ = [this](const std::string& package, const std::string&) -> std::string {
        drovik::CatalogueDb& db = catalogue_();
        return db.IsOpen() ? drovik::PackageIconUrl(db, package) : std::string();
    };
    setObjectName("pagePackages");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1);

    auto* listColumn = new QWidget(Splitter1);
    listColumn->setObjectName("panPackages");
    auto* column = new QVBoxLayout(listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    BuildFilterPanel();
    column->addWidget(panFilter);

    grdPackages = new QListView(listColumn);
    grdPackages->setObjectName("grdPackages");
    model_ = new TPackageListModel(this);
    // The model reads a card's row while it is painted, inside Qt's frames:
    // a failure there is said in the status bar and the card stays short.
    model_->SetRowReader([this](std::int64_t rowid) {
        try {
            return ReadRow(rowid);
        } catch (const std::exception& e) {
            status_.SetStatus(std::string("The package list could not be read: ") + e.what());
            return TPackageRows();
        }
    });
    // Icons come when they are at hand; the card is painted without one
    // (or with its repository's) until then.
    model_->SetIconSource([this](const QString& source, const QString& packageIcon) {
        TIconFetcher& icons = Icons();
        if (!packageIcon.isEmpty()) {
            const QImage own = icons.Icon(packageIcon);
            if (!own.isNull())
                return own;
        }
        auto repository = repositoryIconUrls_.constFind(source);
        if (repository == repositoryIconUrls_.constEnd())
            repository = repositoryIconUrls_.insert(source, TIconFetcher::RepositoryIconUrl(source));
        return repository->isEmpty() ? QImage() : icons.Icon(*repository);
    });
    model_->SetIconUrlLookup([this](const std::string& package, const std::string& version) -> std::string {
        if (!iconUrlLookup_)
            return {};
        try {
            return iconUrlLookup_(package, version);
        } catch (const std::exception&) {
            return {}; // the card keeps its look without the icon
        }
    });
    grdPackages->setModel(model_);
    grdPackages->setItemDelegate(new TPackageCardDelegate(grdPackages));
    // Every card has the same height: the view then lays out tens of
    // thousands of rows without asking for each one's size.
    grdPackages->setUniformItemSizes(true);
    grdPackages->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPackages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPackages->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grdPackages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdPackages->setAutoFillBackground(true);
    QPalette white = grdPackages->palette();
    white.setColor(QPalette::Base, Qt::white);
    grdPackages->setPalette(white);
    grdPackages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grdPackages, &QWidget::customContextMenuRequested, this,
            Guarded([this](const QPoint& at) { GridContextMenu(at); }));
    connect(grdPackages->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Guarded([this] { ShowCurrent(); }));
    column->addWidget(grdPackages, 1);
    emptyHint_ = new TEmptyHint(*grdPackages, QString());
    lblCount = new QLabel(listColumn);
    lblCount->setObjectName("lblCount");
    lblCount->setIndent(4);
    column->addWidget(lblCount);

    BuildDetailPanel();
    Splitter1->addWidget(listColumn);
    Splitter1->addWidget(panPkgInfo);
    // The list keeps its width; the detail panel takes what the window adds.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({DesignListWidth, 400});
    ShowCurrent();
}

TPackagesPage::~TPackagesPage() = default;

TIconFetcher& TPackagesPage::Icons()
{
    if (!icons_) {
        icons_ = new TIconFetcher(catalogue_().Folder().Root() / "icons", this);
        icons_->SetHttpSettings(httpSettings_, proxyPassword_);
        connect(icons_, &TIconFetcher::Ready, this, [this] { grdPackages->viewport()->update(); });
    }
    return *icons_;
}

void TPackagesPage::SetHttpSettings(const drovik::AppSettings& settings, const std::string& proxyPassword)
{
    httpSettings_ = settings;
    proxyPassword_ = proxyPassword;
    if (icons_)
        icons_->SetHttpSettings(settings, proxyPassword);
}

void TPackagesPage::SetPackageIconLookup(PackageIconLookup lookup)
{
    iconUrlLookup_ = std::move(lookup);
    // Rows kept for painting asked the old lookup.
    model_->ForgetIconUrls();
}

void TPackagesPage::BuildFilterPanel()
{
    panFilter = new QWidget(this);
    panFilter->setObjectName("panFilter");
    panFilter->setFixedHeight(kFilterPanelHeight);
    auto* grid = new QGridLayout(panFilter);
    grid->setContentsMargins(4, 3, 2, 3);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);

    lbllstSource = Caption("Source", "lbllstSource", panFilter);
    lstRepos = new QComboBox(panFilter);
    lstRepos->setObjectName("lstRepos");
    lbllstSection = Caption("Section", "lbllstSection", panFilter);
    lstSections = new QComboBox(panFilter);
    lstSections->setObjectName("lstSections");
    lbllstUpdFilter = Caption("Show", "lbllstUpdFilter", panFilter);
    lstUpdFilter = new QComboBox(panFilter);
    lstUpdFilter->setObjectName("lstUpdFilter");
    lstUpdFilter->addItems({"All", "Updated and New", "Installed"});
    lbltxtFilter = Caption("Filter", "lbltxtFilter", panFilter);
    txtSearch = new QLineEdit(panFilter);
    txtSearch->setObjectName("txtSearch");
    txtSearch->installEventFilter(this);
    for (QComboBox* list : {lstRepos, lstSections}) {
        list->addItem(kAll);
        // Long source addresses must not widen the column.
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMinimumContentsLength(8);
    }

    const std::pair<QLabel*, QWidget*> rows[] = {
        {lbllstSource, lstRepos},
        {lbllstSection, lstSections},
        {lbllstUpdFilter, lstUpdFilter},
        {lbltxtFilter, txtSearch},
    };
    int row = 0;
    for (const auto& [caption, control] : rows) {
        grid->addWidget(caption, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    }

    connect(lstRepos, &QComboBox::currentIndexChanged, this, Guarded([this] { lstReposClick(); }));
    connect(lstSections, &QComboBox::currentIndexChanged, this, Guarded([this] { lstSectionsClick(); }));
    connect(lstUpdFilter, &QComboBox::currentIndexChanged, this, Guarded([this] { lstUpdFilterClick(); }));
}

void TPackagesPage::BuildDetailPanel()
{
    panPkgInfo = new QWidget(this);
    panPkgInfo->setObjectName("panPkgInfo");
    auto* grid = new QGridLayout(panPkgInfo);
    grid->setContentsMargins(4, 4, 2, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(1, 1);

    struct Row {
        const char* caption;
        const char* name;
        TPackageRows::Field field;
        TDetailLabel** keep;
    };
    const Row rows[] = {
        {"Name:", "DPName", TPackageRows::Name, &lblDPName},
        {"Version:", "DPVersion", TPackageRows::Version, nullptr},
        {"Package:", "DPPackage", TPackageRows::Package, &lblDPPackage},
        {"Source:", "DPSource", TPackageRows::Repo, nullptr},
        {"Section:", "DPSection", TPackageRows::Section, nullptr},
        {"Pre-Depends:", "DPPreDepends", TPackageRows::PreDepends, &lblDPPreDepends},
        {"Depends:", "DPDepends", TPackageRows::Depends, &lblDPDepends},
        {"Filename:", "DPFilename", TPackageRows::Filename, nullptr},
        {"Size:", "DPSize", TPackageRows::Size, nullptr},
        {"Author:", "DPAuthor", TPackageRows::Author, &lblDPAuthor},
        {"Maintainer:", "DPMaintainer", TPackageRows::Maintainer, &lblDPMaintainer},
        // The WWW row shows the depiction page, not the Website field.
        {"WWW:", "DPWebsite", TPackageRows::Depiction, &lblDPWebsite},
        {"Description:", "DPDescription", TPackageRows::Description, &lblDPDescription},
    };
    int row = 0;
    for (const Row& r : rows) {
        QLabel* caption = Caption(r.caption, (QByteArray("lblC") + r.name).constData(), panPkgInfo);
        caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* value = new TDetailLabel(panPkgInfo);
        value->setObjectName(QByteArray("lbl") + r.name);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        details_.push_back({value, r.field});
        if (r.keep)
            *r.keep = value;
        connect(value, &TDetailLabel::mouseDown, this,
                Guarded([this, value](Qt::MouseButton button) { ValueMouseDown(*value, button); }));
        ++row;
    }
    // The description wraps and takes the rest of the panel's height.
    lblDPDescription->setWordWrap(true);
    lblDPDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDPDescription->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    grid->setRowStretch(row - 1, 1);

    connect(lblDPWebsite, &TDetailLabel::clicked, this, Guarded([this] { lblDPWebsiteClick(); }));
    connect(lblDPAuthor, &TDetailLabel::clicked, this, Guarded([this] { lblDPAuthorClick(); }));
    connect(lblDPMaintainer, &TDetailLabel::clicked, this, Guarded([this] { lblDPMaintainerClick(); }));
}

void TPackagesPage::OpenPackageQuery()
{
    RunQuery(drovik::BuildPackageQuery(drovik::PackageFilter{}));
}

void TPackagesPage::FillFilters()
{
    {
        // The controls are reset and refilled without running a query per
        // change; ApplyFilter runs once at the end. They are reset before the
        // catalogue is read, so a failed read leaves them reset.
        const QSignalBlocker blockRepos(lstRepos);
        const QSignalBlocker blockSections(lstSections);
        const QSignalBlocker blockShow(lstUpdFilter);
        for (QComboBox* list : {lstRepos, lstSections}) {
            list->clear();
            list->addItem(kAll);
            list->setCurrentIndex(0);
        }
        repos_.clear();
        sections_.clear();
        txtSearch->clear();
        lstUpdFilter->setCurrentIndex(static_cast<int>(drovik::ShowFilter::All));

        drovik::CatalogueDb& db = catalogue_();
        // The choices in reading order of what they show; a source shows its
        // repository's name (Origin or Label of its Release file) when
        // known, its address in the tooltip.
        const auto append = [&db](const char* sql, QComboBox& list, std::vector<std::string>& texts,
                                  const std::function<QString(const std::string&)>& caption) {
            std::vector<std::pair<QString, std::string>> choices;
            drovik::Statement query = db.Prepare(sql);
            while (query.Step()) {
                std::string text(query.TextView(0));
                choices.emplace_back(caption(text), std::move(text));
            }
            std::stable_sort(choices.begin(), choices.end(),
                             [](const auto& a, const auto& b) { return TReadingOrder::Before(a.first, b.first); });
            for (auto& [shown, text] : choices) {
                // A choice shows at most a line's worth; its whole text is
                // in the tooltip, as text.
                list.addItem(TShownText::Line(shown, kChoiceLength));
                list.setItemData(list.count() - 1, TShownText::ToolTip(FromUtf8(text)), Qt::ToolTipRole);
                texts.push_back(std::move(text));
            }
        };
        const drovik::ProgramFolder& folder = db.Folder();
        append("SELECT Repo FROM Repos ORDER BY Repo", *lstRepos, repos_, [&folder](const std::string& url) {
            const std::string name = drovik::RepositoryName(folder, url);
            return FromUtf8(name.empty() ? url : name);
        });
        append("SELECT Section FROM Sections ORDER BY Section", *lstSections, sections_,
               [](const std::string& section) { return FromUtf8(section); });
    }
    ApplyFilter();
}

drovik::PackageFilter TPackagesPage::CurrentFilter() const
{
    drovik::PackageFilter filter;
    filter.show = static_cast<drovik::ShowFilter>(std::max(0, lstUpdFilter->currentIndex()));
    if (filter.show == drovik::ShowFilter::Installed) {
        // Read afresh each time: a new list from the device shows at once.
        filter.installed = drovik::ReadInstalledPackages(catalogue_().Folder());
        return filter;
    }
    const int repo = lstRepos->currentIndex();
    if (repo > 0 && static_cast<std::size_t>(repo) <= repos_.size())
        filter.source = repos_[static_cast<std::size_t>(repo - 1)];
    const int section = lstSections->currentIndex();
    if (section > 0 && static_cast<std::size_t>(section) <= sections_.size())
        filter.section = sections_[static_cast<std::size_t>(section - 1)];
    filter.search = txtSearch->text().toStdString();
    return filter;
}

void TPackagesPage::ApplyFilter()
{
    SetFilterControlsEnabled(lstUpdFilter->currentIndex() != static_cast<int>(drovik::ShowFilter::Installed));
    RunQuery(drovik::BuildPackageQuery(CurrentFilter()));
}

void TPackagesPage::RunQuery(const drovik::SqlQuery& query)
{
    lastQuery_ = query;
    TPackageRows rows;
    // Every value is bound, so the filters and the search text cannot break
    // the statement; what fails here is the catalogue itself. The list is
    // left empty rather than showing rows of an earlier filter, and the
    // error is said in the status bar (a box on every keystroke would be
    // worse than the empty list).
    std::string failure;
    std::vector<std::uint32_t> order;
    try {
        drovik::CatalogueDb& db = catalogue_();
        const std::string list = ListQuery(query.sql);
        // The list of every package reads the names from their index, a
        // small part of the table's pages.
        if (list.find(" WHERE ") == std::string::npos)
            db.IndexNames();
        drovik::Statement statement = db.Prepare(list, query.params);
        rows.Load(statement);
        order = ReadingOrder(db, rows);
    } catch (const std::exception& e) {
        rows.Clear();
        order.clear();
        failure = e.what();
    }
    model_->SetRows(std::move(rows), std::move(order));
    ShowCount(query);
    if (model_->rowCount() > 0)
        grdPackages->setCurrentIndex(model_->index(0));
    grdPackages->scrollToTop();
    ShowCurrent();
    if (!failure.empty())
        status_.SetStatus("The package list could not be read: " + failure);
}

std::vector<std::uint32_t> TPackagesPage::ReadingOrder(drovik::CatalogueDb& db, const TPackageRows& rows)
{
    // The places of all packages are worked out again only when the
    // catalogue changed since (SQLite counts every row it changed) and the
    // rows hold packages without a place (new or renamed): a change to
    // other tables, such as a queued download, costs nothing.
    drovik::Statement changes = db.Prepare("SELECT total_changes()");
    const std::int64_t changed = changes.Step() ? changes.Int(0) : -1;
    std::vector<std::uint32_t> order;
    const bool pending = OrderPending();
    if (orderBuilt_ || pending) {
        std::size_t unplaced = 0;
        order = readingOrder_.Sort(rows, &unplaced);
        if (unplaced == 0 || (orderBuilt_ && changed == orderChanges_)
            || (pending && orderWorker_->RequestedChanges() == changed))
            return order;
    }
    // Rows of a query without a condition hold every package already.
    const bool everyPackage = lastQuery_.sql.find(" WHERE ") == std::string::npos && rows.Has(TPackageRows::Name);
    TReadingOrder::Names names = everyPackage ? TReadingOrder::NamesOf(rows) : TReadingOrder::ReadNames(db);
    if (names.size() < backgroundOrderFrom_) {
        readingOrder_.Install(TReadingOrder::Compute(names));
        orderChanges_ = changed;
        orderBuilt_ = true;
        return readingOrder_.Sort(rows);
    }
    // Collating this many names would hold the window for a noticeable
    // time: the worker does it, and the rows keep a provisional order
    // (the places known so far, the rest by a quicker rule) until then.
    if (!orderWorker_)
        orderWorker_ = std::make_unique<TReadingOrderWorker>(
            [this](TReadingOrder::Places places, std::int64_t when) { OrderReady(std::move(places), when); });
    orderWorker_->Start(std::move(names), changed);
    return order.size() == rows.Count() ? order : readingOrder_.Sort(rows);
}

void TPackagesPage::OrderReady(TReadingOrder::Places places, std::int64_t changes)
{
    readingOrder_.Install(std::move(places));
    orderChanges_ = changes;
    orderBuilt_ = true;
    // The list on show was put in its provisional order: put it in the
    // real one. The current package stays current; a list just opened (its
    // first row current, not scrolled) opens at its new first row.
    const QModelIndex current = grdPackages->currentIndex();
    const bool justOpened =
        (!current.isValid() || current.row() == 0) && grdPackages->verticalScrollBar()->value() == 0;
    model_->SetOrder(readingOrder_.Sort(model_->Rows()));
    if (justOpened && model_->rowCount() > 0) {
        grdPackages->setCurrentIndex(model_->index(0));
        grdPackages->scrollToTop();
    } else if (grdPackages->currentIndex().isValid()) {
        grdPackages->scrollTo(grdPackages->currentIndex());
    }
}

bool TPackagesPage::OrderPending() const
{
    return orderWorker_ && orderWorker_->Busy();
}

void TPackagesPage::ShowCount(const drovik::SqlQuery& query)
{
    const int count = model_->rowCount();
    const bool filtered = query.sql.find(" WHERE ") != std::string::npos;
    if (count == 0) {
        lblCount->setText(filtered ? "No packages match" : "No packages");
        emptyHint_->SetText(filtered ? "No packages match"
                                     : "No packages yet: add a source on the Sources tab and refresh it (F5)");
        return;
    }
    emptyHint_->SetText(QString());
    lblCount->setText(count == 1 ? QStringLiteral("1 package")
                                 : QLocale(QLocale::English).toString(count) + QStringLiteral(" packages"));
}

int TPackagesPage::MatchCount() const
{
    return model_->rowCount();
}

QString TPackagesPage::CountText() const
{
    return lblCount->text();
}

QString TPackagesPage::EmptyHintText() const
{
    return emptyHint_->Showing() ? emptyHint_->Text() : QString();
}

void TPackagesPage::FocusSearch()
{
    if (!txtSearch->isEnabled())
        return;
    txtSearch->setFocus(Qt::ShortcutFocusReason);
    txtSearch->selectAll();
}

std::string TPackagesPage::ListQuery(const std::string& sql)
{
    // Sorting and copying whole rows of tens of thousands of packages would
    // cost several times as much as the name; the model reads
    // the rest of a card when it is painted, the detail panel the whole row.
    static constexpr std::string_view kAllColumns = "SELECT * FROM Packages";
    // The rows are put in reading order here (ReadingOrder), so the
    // statement's own byte-wise sort would be wasted.
    static constexpr std::string_view kByName = " ORDER BY Name;";
    if (sql.compare(0, kAllColumns.size(), kAllColumns) != 0)
        return sql;
    // Only the rowid and the name: they stand before the long columns of a
    // row (Description and after), which SQLite then need not read from
    // overflow pages; the mark is read with the rest of a painted card.
    std::string list = "SELECT rowid, Name FROM Packages" + sql.substr(kAllColumns.size());
    if (list.size() >= kByName.size() && list.compare(list.size() - kByName.size(), kByName.size(), kByName) == 0)
        list.resize(list.size() - kByName.size());
    return list;
}

TPackageRows TPackagesPage::ReadRow(std::int64_t rowid) const
{
    TPackageRows record;
    // Cards are painted until the window is gone, after the shutdown has
    // closed the catalogue: then they stay short.
    drovik::CatalogueDb& db = catalogue_();
    if (!db.IsOpen())
        return record;
    drovik::Statement statement = db.Prepare("SELECT * FROM Packages WHERE rowid = ?", {rowid});
    record.Load(statement);
    return record;
}

void TPackagesPage::ShowCurrent()
{
    const QModelIndex current = grdPackages->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const TPackageRows record = model_->ReadRecord(row);
    for (const DetailRow& detail : details_) {
        // A package gone since the list was read keeps what its card shows.
        const QString value =
            record.Count() == 1 ? FromUtf8(record.Value(0, detail.field)) : model_->Value(row, detail.field);
        // The size in KB or MB, its exact count in the tooltip; a right
        // click still copies the stored digits.
        if (detail.field == TPackageRows::Size)
            detail.label->SetValue(value, TSizeText::ShortOf(value), TSizeText::ExactOf(value));
        else
            detail.label->SetValue(value);
    }
    // The hand shows only over a row that opens something.
    for (TDetailLabel* mail : {lblDPAuthor, lblDPMaintainer})
        mail->setCursor(MailToLink(mail->Value(), QString()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    lblDPWebsite->setCursor(WebLink(lblDPWebsite->Value()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    emit CurrentPackageChanged();
}

void TPackagesPage::SetFilterControlsEnabled(bool enabled)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{lstRepos, lbllstSource, lstSections, lbllstSection, txtSearch, lbltxtFilter})
        control->setEnabled(enabled);
}

QString TPackagesPage::PackageText() const
{
    return lblDPPackage->Value();
}

QString TPackagesPage::PreDependsText() const
{
    return lblDPPreDepends->Value();
}

QString TPackagesPage::DependsText() const
{
    return lblDPDepends->Value();
}

int TPackagesPage::ListWidth() const
{
    return Splitter1->sizes().value(0);
}

void TPackagesPage::SetListWidth(int width)
{
    QList<int> sizes = Splitter1->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), width + 1);
    Splitter1->setSizes({width, total - width});
}

void TPackagesPage::lstReposClick()
{
    ApplyFilter();
}

void TPackagesPage::lstSectionsClick()
{
    ApplyFilter();
}

void TPackagesPage::lstUpdFilterClick()
{
    ApplyFilter();
}

void TPackagesPage::txtSearchKeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        ApplyFilter();
}

void TPackagesPage::txtSearchEnter()
{
    status_.SetStatus("Type search criteria and press Enter");
}

void TPackagesPage::lblDPWebsiteClick()
{
    const QUrl url = WebLink(lblDPWebsite->Value());
    if (!url.isEmpty())
        OpenLink(url);
}

void TPackagesPage::lblDPAuthorClick()
{
    OpenMail(*lblDPAuthor);
}

void TPackagesPage::lblDPMaintainerClick()
{
    OpenMail(*lblDPMaintainer);
}

void TPackagesPage::OpenMail(const TDetailLabel& label)
{
    // Only a plain address opens; any other value stays text on the row.
    const QUrl link = MailToLink(label.Value(), lblDPName->Value());
    if (!link.isEmpty())
        OpenLink(link);
}

void TPackagesPage::OpenLink(const QUrl& url)
{
    // The desktop's failure to open a link is not reported.
    if (openLink_)
        openLink_(url);
}

void TPackagesPage::ValueMouseDown(const TDetailLabel& label, Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(label.Value());
    status_.SetStatus("Copied to the clipboard");
}

void TPackagesPage::GridContextMenu(const QPoint& pos)
{
    if (packagesMenu_)
        packagesMenu_->popup(grdPackages->viewport()->mapToGlobal(pos));
}

bool TPackagesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtSearch) {
        // The box receiving the focus, not the window coming back to the
        // front or a menu closing over it.
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                txtSearchEnter();
        } else if (event->type() == QEvent::KeyPress)
            txtSearchKeyPress(static_cast<QKeyEvent*>(event)->key());
    }
    return QWidget::eventFilter(watched, event);
}
