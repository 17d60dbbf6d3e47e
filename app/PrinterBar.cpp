/*
 * Builds the main window's printer line and keeps it in step with one followed printer. Follow
 * starts a watcher on a separate bus view, and each of its events is queued onto the GUI thread
 * for OnEvent. OnEvent applies the event to the FollowedPrinter, redraws through Show and, when
 * the printer left or came back, calls PointConnection to repoint the shared printer connection. A
 * choice in the list or a click on the switch button only emits SwitchRequested; SwitchTo is what
 * changes the followed printer. Show and OnEvent read followed_ without checking it, so Follow
 * must run before any event or redraw.
 */
#include "app/PrinterBar.h"

#include <QComboBox>
#include <QAbstractItemView>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include "app/ToolApplication.h"
#include "app/Version.h"
#include "ui/PrinterAction.h"

namespace vantrel::app {

using link::FollowedPrinter;
using link::KnownPrinter;
using link::PrinterEvent;
using link::PrinterNotice;

PrinterBar::PrinterBar(ToolApplication& app, QWidget* parent) : QWidget(parent), app_(app)
{
    setObjectName(QStringLiteral("printerBar"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Pri&nter:"), this);
    chooser_ = new QComboBox(this);
    chooser_->setObjectName(QStringLiteral("printerChoice"));
    chooser_->setAccessibleName(QString::fromLatin1(PrinterChoiceName));
    chooser_->view()->setAccessibleName(QStringLiteral("Printers present"));
    chooser_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    label->setBuddy(chooser_);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("printerNotice"));
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    switch_ = new QPushButton(QStringLiteral("S&witch to it"), this);
    switch_->setAutoDefault(false);
    switch_->hide();
    layout->addWidget(label, 0, 0);
    layout->addWidget(chooser_, 0, 1, 1, 2);
    layout->addWidget(notice_, 1, 0, 1, 2);
    layout->addWidget(switch_, 1, 2, Qt::AlignTop);
    layout->setColumnStretch(1, 1);

    // Re-showing the current notice rebuilds the list, so the selection snaps back to the followed
    // printer; a switch is requested only when the chosen path differs from the followed one.
    connect(chooser_, &QComboBox::activated, this, [this](int index) {
        const QString path = chooser_->itemData(index).toString();
        Show(notice_->text().toStdString());  // the list shows the followed printer until the switch is made
        if (followed_ && path.toStdString() != followed_->Current().info.path)
            emit SwitchRequested(path);
    });
    // The offer is read at click time; when it has gone in the meantime, nothing is emitted.
    connect(switch_, &QPushButton::clicked, this, [this] {
        if (followed_ && followed_->Offer())
            emit SwitchRequested(QString::fromStdString(followed_->Offer()->info.path));
    });
    // The bar starts hidden; only Show makes it visible, once wanted_ has turned true.
    hide();
}

PrinterBar::~PrinterBar()
{
    if (watcher_)
        watcher_->Stop();
}

void PrinterBar::Follow(KnownPrinter current)
{
    followed_.emplace(current);
    // Without a USB library BusView is null: the printer is still followed, but no watcher runs,
    // no event arrives and the bar stays hidden.
    view_ = app_.BusView();
    if (!view_)
        return;
    // The watcher holds a reference to *view_; watcher_ is declared after view_, so it is
    // destroyed first.
    watcher_ = std::make_unique<link::PrinterWatcher>(*view_);
    // Each event comes to the GUI thread in order; none comes once the bar is gone.
    watcher_->Start({std::move(current)}, [this](const PrinterEvent& event) {
        // The event is copied into the queued call; with `this` as context, Qt drops the call if
        // the bar is destroyed before it runs.
        QMetaObject::invokeMethod(this, [this, event] { OnEvent(event); }, Qt::QueuedConnection);
    });
}

bool PrinterBar::SwitchTo(const std::string& path)
{
    // Nothing is followed, or no present printer has that path: the connection and the display are
    // left untouched.
    if (!followed_ || !followed_->SwitchTo(path))
        return false;
    PointConnection();
    Show({});
    return true;
}

void PrinterBar::OnEvent(const PrinterEvent& event)
{
    // Only Gone and Back change where the connection should point; the other kinds only change
    // what the bar shows.
    const PrinterNotice notice = followed_->Apply(event);
    if (notice.kind == PrinterNotice::Kind::Gone || notice.kind == PrinterNotice::Kind::Back)
        PointConnection();
    if (!notice.text.empty()) {
        // Also on standard error, for whoever follows the program from outside.
        std::fprintf(stderr, "%s: %s\n", ProgramInternalName, notice.text.c_str());
        std::fflush(stderr);
        Show(notice.text);
    } else {
        // An event without text keeps the old notice but still rebuilds the list and the button,
        // since the choices may have changed.
        Show(notice_->text().toStdString());
    }
}

void PrinterBar::PointConnection()
{
    // The printer choice is the running action's too: it changes between actions only.
    if (ui::PrinterActions::Instance().Running()) {
        connect(&ui::PrinterActions::Instance(), &ui::PrinterActions::Ended, this, &PrinterBar::PointConnection,
                Qt::SingleShotConnection);
        return;
    }
    link::PrinterConnection& connection = app_.Connection();
    // Marking the transport gone with its cause makes requests fail at once; no other printer is
    // chosen.
    if (followed_->CurrentGone()) {
        connection.Transport().MarkGone(followed_->GoneCause());
        return;
    }
    // The gone mark is cleared before the path is chosen again, so requests reach the printer that
    // came back.
    connection.Transport().MarkPresent();
    connection.ChoosePrinter(followed_->Current().info.path);
}

void PrinterBar::Show(const std::string& notice)
{
    const QString text = QString::fromStdString(notice);
    notice_->setText(text);
    notice_->setAccessibleName(text);
    notice_->setVisible(!text.isEmpty());
    switch_->setVisible(followed_->Offer().has_value());
    if (followed_->Offer())
        switch_->setAccessibleDescription(QString::fromStdString(link::PrinterName(*followed_->Offer())));
    chooser_->clear();
    const std::vector<link::PrinterChoice> choices = followed_->Choices();
    for (const link::PrinterChoice& choice : choices) {
        chooser_->addItem(QString::fromStdString(choice.text), QString::fromStdString(choice.path));
        if (choice.current)
            chooser_->setCurrentIndex(chooser_->count() - 1);
    }
    // wanted_ never turns false again: once a notice was shown or two printers were listed, the
    // bar stays visible, e.g. after a second printer was plugged in and unplugged.
    wanted_ = wanted_ || !text.isEmpty() || choices.size() > 1;
    setVisible(wanted_);
    emit Changed();
}

}  // namespace vantrel::app
