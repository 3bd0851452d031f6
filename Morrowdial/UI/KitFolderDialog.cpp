#include "UI/KitFolderDialog.h"

#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/AppearanceColors.h"
#include "UI/ButtonStyles.h"
#include "UI/InterfaceLocale.h"
#include "UI/KeyboardFocus.h"
#include "UI/KitControlStyle.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIconEngine>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

// The file-system model writes its dates in the desktop's locale; the dialog's own locale is the
// interface language's, and so are the dates shown through this model (read anew at each paint,
// so a change of language while the dialog is open reaches them too).
class InterfaceColumnsModel final : public QIdentityProxyModel {
public:
    // The file-system model's columns: name, size, type, date.
    static constexpr int sizeColumn = 1;
    static constexpr int typeColumn = 2;
    static constexpr int dateColumn = 3;

    explicit InterfaceColumnsModel(QWidget* dialog) : QIdentityProxyModel(dialog), m_dialog(dialog) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == dateColumn) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return KitFolderDialog::listingDate(m_dialog->locale(), files->lastModified(mapToSource(index)));
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    QWidget* m_dialog;
};

// A symbol of the kit's set as an icon, tinted in the appearance it is drawn in: the colours are
// chosen at each paint, so an appearance changed while the dialog is open reaches its icons too.
// Made on the file model's own thread as well, so it draws nothing until it is painted.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString symbol, ColorPair tint) : m_symbol(std::move(symbol)), m_tint(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const Appearance appearance = AppearanceManager::shared().current();
        QColor tint = m_tint.resolve(appearance);
        // A chosen row lies on the soft field, where the symbol keeps its tint.
        if (mode == QIcon::Disabled)
            tint = AppearanceColors::withOpacity(OnePalette::muted().resolve(appearance), 0.45);
        SymbolIcon::paint(*painter, QRectF(rect), m_symbol, tint);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap image(size);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return image;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol, m_tint); }
    QString key() const override { return QStringLiteral("MorrowdialSymbol"); }
    bool isNull() override { return false; }

private:
    QString m_symbol;
    ColorPair m_tint;
};

QIcon symbolIcon(const QString& symbol, const ColorPair& tint)
{
    return QIcon(new SymbolIconEngine(symbol, tint));
}

ColorPair accentPair()
{
    return {OnePalette::blue(), OnePalette::blue()};
}

// The places, folders and drives the dialog lists, in the kit's symbols rather than the desktop
// theme's. Stateless, so that one serves every dialog and outlives the file models' threads,
// which ask it for icons.
class SymbolFileIcons final : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override
    {
        switch (type) {
        case Computer:
            return symbolIcon(QStringLiteral("laptopcomputer"), accentPair());
        case Drive:
            return symbolIcon(QStringLiteral("internaldrive"), accentPair());
        case Network:
            return symbolIcon(QStringLiteral("network"), accentPair());
        case Trashcan:
            return symbolIcon(QStringLiteral("trash"), accentPair());
        case Desktop:
            return symbolIcon(QStringLiteral("display"), accentPair());
        case File:
            return symbolIcon(QStringLiteral("doc.on.doc"), OnePalette::muted());
        case Folder:
            break;
        }
        return symbolIcon(QStringLiteral("folder"), accentPair());
    }

    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
};

SymbolFileIcons& fileIcons()
{
    static SymbolFileIcons icons;
    return icons;
}

QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// The frames of the lists and the field: the card's fill in a rounded hairline, as the kit's
// cards and popups are drawn; the contents kept clear of the rounded corners.
void dressFrames(QFileDialog* dialog, Appearance appearance)
{
    const QColor ink = OnePalette::text().resolve(appearance);
    const QColor card = OnePalette::card().resolve(appearance);
    const QString hairline = cssColor(AppearanceColors::withOpacity(ink, 0.14));
    const QString frame = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;").arg(card.name(), hairline);
    for (const char* name : {"sidebar", "treeView", "listView"}) {
        if (auto* view = dialog->findChild<QAbstractItemView*>(QLatin1String(name))) {
            view->setStyleSheet(
                QStringLiteral("QAbstractItemView { %1 padding: 4px; }"
                               "QHeaderView { background: transparent; border: none; }"
                               "QHeaderView::section { background: transparent; color: %2; border: none;"
                               " border-bottom: 1px solid %3; padding: 0px 6px; min-height: 26px; }")
                    .arg(frame, OnePalette::muted().resolve(appearance).name(), hairline));
        }
    }
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        field->setStyleSheet(QStringLiteral("QLineEdit { %1 border-radius: 6px; padding: 3px 6px; }").arg(frame));
}

// The navigation buttons in the kit's symbols; the view switches and the new-folder button go:
// the list stays in the detailed view, which shows the dates, and no folder is made here.
void dressToolButtons(QFileDialog* dialog)
{
    const struct {
        const char* name;
        const char* symbol;
    } buttons[] = {
        {"backButton", "chevron.left"},
        {"forwardButton", "chevron.right"},
        {"toParentButton", "arrow.up"},
    };
    for (const auto& b : buttons) {
        if (auto* button = dialog->findChild<QToolButton*>(QLatin1String(b.name)))
            button->setIcon(symbolIcon(QString::fromLatin1(b.symbol), OnePalette::text()));
    }
    for (const char* name : {"newFolderButton", "listModeButton", "detailModeButton"}) {
        if (auto* button = dialog->findChild<QToolButton*>(QLatin1String(name)))
            button->hide();
    }
}

// The confirm button as the kit's prominent one, Cancel as its bordered one; neither carries the
// desktop theme's icon.
void dressButtons(QFileDialog* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box)
        return;
    for (QAbstractButton* button : box->buttons()) {
        button->setIcon(QIcon());
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            ButtonStyles::prominent(button, OnePalette::blue(), QStringLiteral("4px 14px"));
        else
            ButtonStyles::bordered(button);
    }
}

// Only folders are listed: a type filter would offer nothing to choose, and the size and type
// columns would say nothing (no size for a folder, "Folder" on every row).
void hideTypeFilterAndColumns(QFileDialog* dialog)
{
    for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
        if (auto* widget = dialog->findChild<QWidget*>(QLatin1String(name)))
            widget->hide();
    }
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        list->header()->hideSection(InterfaceColumnsModel::sizeColumn);
        list->header()->hideSection(InterfaceColumnsModel::typeColumn);
    }
}

// Folders by name, as the kit's lists are ordered, with no triangle beside Name: the header
// names the columns and sorts nothing. (A sort kept with the last dialog's state goes too.)
void sortByNameOnly(QFileDialog* dialog)
{
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        list->sortByColumn(0, Qt::AscendingOrder);
        list->header()->setSortIndicatorShown(false);
        list->header()->setSectionsClickable(false);
    }
}

// The chosen row of the side list and of the list on the accent's soft field, as the kit's
// sidebars and lists mark theirs, its name and symbol drawn as on any other row; in the list the
// field runs across the row's cells as one. While the keyboard holds a list, its row for the
// keyboard that is not chosen is ringed, as the kit marks what the keyboard is on. The rest is
// drawn by the view's own delegate (which greys a place that is gone).
class SoftChoiceDelegate final : public QStyledItemDelegate {
public:
    SoftChoiceDelegate(QAbstractItemDelegate* own, QObject* parent) : QStyledItemDelegate(parent), m_own(own) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const QRectF row = rowArea(view, option);
        QStyleOptionViewItem plain(option);
        if (option.state & QStyle::State_Selected) {
            painter->save();
            painter->setClipRect(option.rect, Qt::IntersectClip);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(KitControlStyle::softField(AppearanceManager::shared().current()));
            painter->drawRoundedRect(row, kRowRadius, kRowRadius);
            painter->restore();
            plain.state &= ~QStyle::State_Selected;
        }
        if (m_own)
            m_own->paint(painter, plain, index);
        else
            QStyledItemDelegate::paint(painter, plain, index);
        if (!(option.state & QStyle::State_Selected) && isKeyboardRow(view, index)) {
            painter->save();
            painter->setClipRect(option.rect, Qt::IntersectClip);
            KeyboardFocus::paintRing(*painter, row, kRowRadius);
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_own ? m_own->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
    }

private:
    static constexpr qreal kRowRadius = 6;

    // The row of the cell being drawn: the cell in a list of one column, the shown columns side
    // by side in a list with a header.
    static QRectF rowArea(const QAbstractItemView* view, const QStyleOptionViewItem& option)
    {
        const auto* tree = qobject_cast<const QTreeView*>(view);
        if (!tree)
            return QRectF(option.rect);
        const QHeaderView* header = tree->header();
        int left = option.rect.left();
        int right = option.rect.right();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int start = header->sectionViewportPosition(column);
            left = std::min(left, start);
            right = std::max(right, start + header->sectionSize(column) - 1);
        }
        return QRectF(QRect(QPoint(left, option.rect.top()), QPoint(right, option.rect.bottom())));
    }

    static bool isKeyboardRow(const QAbstractItemView* view, const QModelIndex& index)
    {
        if (!view || !view->hasFocus() || !KeyboardFocus::showsRing(view))
            return false;
        const QModelIndex current = view->currentIndex();
        return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
    }

    QPointer<QAbstractItemDelegate> m_own;
};

void markChoicesSoftly(QFileDialog* dialog)
{
    if (auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
        sidebar->setItemDelegate(new SoftChoiceDelegate(sidebar->itemDelegate(), sidebar));
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        list->setItemDelegate(new SoftChoiceDelegate(list->itemDelegate(), list));
        // A move of the keyboard's row repaints both rows whole, not only their first cells.
        list->setAllColumnsShowFocus(true);
    }
}

// QDialog hands the focus it shows with to its field as if by Tab, and the field selects its
// whole text for it: the path would be replaced by the first key typed. It opens with the cursor
// after the path instead, once the dialog is on screen.
class PathUnselectedOnShow final : public QObject {
public:
    PathUnselectedOnShow(QFileDialog* dialog, QLineEdit* field) : QObject(dialog), m_field(field)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched == parent()) {
            QMetaObject::invokeMethod(this, [this] {
                if (m_field)
                    m_field->setCursorPosition(int(m_field->text().size()));
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QLineEdit> m_field;
};

void leavePathUnselected(QFileDialog* dialog)
{
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        new PathUnselectedOnShow(dialog, field);
}

// The folder the list shows, as the confirm button takes it when nothing is chosen or typed;
// none for the computer (its place in the side list, or up from the root), which lists the
// drives and is no folder. QFileDialog::directory() then says the working folder.
QString shownFolder(QFileDialog* dialog)
{
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return dialog->directory().absolutePath();
    return list->rootIndex().data(QFileSystemModel::FilePathRole).toString();
}

// The field names the folder the dialog shows, so that what the confirm button takes is in
// sight: the start folder when it opens, and each folder the user goes to. A folder chosen in the
// list, or a path being typed, stays as it is until the user goes elsewhere. On the computer's
// list of drives the field is empty and the button off, as a desktop's own chooser has nothing to
// confirm there: a folder is chosen in the list, or the user goes into one.
void showFolderInField(QFileDialog* dialog)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field)
        return;
    const auto views = [dialog] {
        QList<QAbstractItemView*> found;
        for (const char* name : {"treeView", "listView"}) {
            if (auto* view = dialog->findChild<QAbstractItemView*>(QLatin1String(name)); view && view->selectionModel())
                found.append(view);
        }
        return found;
    };
    const auto write = [dialog, field] {
        // Quietly: the dialog would take a path typed there for a choice in the list, and mark
        // the folder shown as chosen. Its confirm button is then brought up to date by hand.
        const QSignalBlocker quiet(field);
        const QString shown = shownFolder(dialog);
        field->setText(shown.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(shown)));
        QMetaObject::invokeMethod(dialog, "_q_updateOkButton");
    };
    write();
    // A new folder shown: what was chosen or typed in the one left is no longer in sight. After the
    // dialog's own handling of the change.
    if (auto* files = dialog->findChild<QFileSystemModel*>()) {
        QObject::connect(files, &QFileSystemModel::rootPathChanged, field, [views, write] {
            for (QAbstractItemView* view : views())
                view->selectionModel()->clearSelection();
            write();
        }, Qt::QueuedConnection);
    }
    // Nothing chosen in the list any more: the folder shown is what the confirm button takes.
    QObject::connect(dialog, &QFileDialog::currentChanged, field, [field, views, write] {
        if (field->hasFocus())
            return;
        for (QAbstractItemView* view : views()) {
            if (view->selectionModel()->hasSelection())
                return;
        }
        write();
    }, Qt::QueuedConnection);
}

// Return in the field confirms as the button does, and does nothing while the button is off:
// the dialog would take the empty field of the computer's list for a folder and warn that it
// cannot find it.
class ReturnConfirmsAsTheButton final : public QObject {
public:
    ReturnConfirmsAsTheButton(QLineEdit* field, QPushButton* confirm) : QObject(field), m_confirm(confirm)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        return (key == Qt::Key_Return || key == Qt::Key_Enter) && m_confirm && !m_confirm->isEnabled();
    }

private:
    QPointer<QPushButton> m_confirm;
};

void confirmOnlyWhatTheButtonTakes(QFileDialog* dialog)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (field && box && box->button(QDialogButtonBox::Open))
        new ReturnConfirmsAsTheButton(field, box->button(QDialogButtonBox::Open));
}

// Under the list, as the kit's sheets end: the field across the dialog's width, the message under
// it, and the buttons in a row of their own below (they stood stacked beside the field, the lower
// one beside the type row this dialog hides).
void layOutFoot(QFileDialog* dialog, QGridLayout* grid, const QString& text)
{
    const int columns = grid->columnCount();
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); field && grid->indexOf(field) >= 0) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(field), &row, &column, &rowSpan, &columnSpan);
        grid->removeWidget(field);
        grid->addWidget(field, row, column, 1, columns - column);
        // The field's column takes the width the labels' column does not need.
        grid->setColumnStretch(column, 1);
    }
    if (!text.isEmpty()) {
        auto* message = new QLabel(text, dialog);
        message->setObjectName(QStringLiteral("folderPickerMessage"));
        message->setWordWrap(true);
        grid->addWidget(message, grid->rowCount(), 0, 1, columns);
    }
    if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")); box && grid->indexOf(box) >= 0) {
        grid->removeWidget(box);
        box->setOrientation(Qt::Horizontal);
        grid->addWidget(box, grid->rowCount(), 0, 1, columns);
    }
}

// Wide enough that the side bar's places and the dates stand in full beside the names.
void sizeForDates(QFileDialog* dialog)
{
    const QFontMetrics metrics(dialog->font());
    int sidebarWidth = 0;
    if (auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
        int widest = 0;
        for (int row = 0; row < sidebar->model()->rowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(sidebar->model()->index(row, 0).data().toString()));
        // The place's icon, its spacing and the frame, padding and scroll bar around the list.
        sidebarWidth = widest + sidebar->iconSize().width() + 56;
        sidebar->setMinimumWidth(sidebarWidth);
    }
    int listWidth = 0;
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // A date of two-digit day, month and hour in the dialog's locale, with room around it.
        const QString date = KitFolderDialog::listingDate(dialog->locale(), QDateTime(QDate(2000, 12, 28), QTime(22, 58)));
        // (A stretch kept with the last dialog's state would hold the date column to its width.)
        list->header()->setStretchLastSection(false);
        list->header()->resizeSection(InterfaceColumnsModel::dateColumn, metrics.horizontalAdvance(date) + 24);
        listWidth = list->header()->length() + list->frameWidth() * 2 + 8;
        // The dates take whatever width the dialog gives the list beyond that, so that the
        // header runs the list's whole width. Not the names: their width is kept with the dialog's
        // state, and a stretched one would open the next dialog wider each time.
        list->header()->setStretchLastSection(true);
    }
    // The side bar and the list side by side, with the dialog's margins and the splitter.
    QSize size(std::max(dialog->sizeHint().width(), sidebarWidth + listWidth + 40), metrics.height() * 28);
    if (const QScreen* screen = dialog->screen())
        size = size.boundedTo(screen->availableSize());
    dialog->resize(size);
}

} // namespace

namespace KitFolderDialog {

// Never the bare numbers of a locale's short form, which read differently in different countries
// ("12/11/26"); no weekday.
QString listingDate(const QLocale& locale, const QDateTime& at)
{
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd,?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(at, format.trimmed() + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat));
}

QFileDialog* make(const FolderPickerRequest& request)
{
    auto* dialog = new QFileDialog(nullptr, request.title, request.startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    // The interface language's, before it is shown: the date column is sized from a date in it.
    dialog->setLocale(InterfaceLocale::chosen(UserDefaults::standard()));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly
                       | QFileDialog::DontResolveSymlinks);
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setProxyModel(new InterfaceColumnsModel(dialog));
    dialog->setIconProvider(&fileIcons());
    // The window manager's frame resizes it; no dotted grip in its corner.
    dialog->setSizeGripEnabled(false);
    hideTypeFilterAndColumns(dialog);
    sortByNameOnly(dialog);
    markChoicesSoftly(dialog);
    leavePathUnselected(dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        layOutFoot(dialog, grid, request.message);
    dressToolButtons(dialog);
    dressButtons(dialog);
    dressFrames(dialog, AppearanceManager::shared().current());
    QObject::connect(&AppearanceManager::shared(), &AppearanceManager::changed, dialog,
                     [dialog] { dressFrames(dialog, AppearanceManager::shared().current()); });
    showFolderInField(dialog);
    confirmOnlyWhatTheButtonTakes(dialog);
    sizeForDates(dialog);
    return dialog;
}

} // namespace KitFolderDialog
