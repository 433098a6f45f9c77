/*
 * Opens the alert and information popups, passes the one looped player between them and drives the
 * tray animation. Both kinds register in the shared slots at PopupCounter modulo PopupSlotCount,
 * while popups_ holds them in opening order, including one whose slot was taken over. soundOwner_
 * names the popup whose sound is running, so that a close can tell whether the sound has to move
 * on. The caller must route each close to PopupClosed, which empties the slot and answers whether
 * the tray activity may end.
 */
#include "monitor/alertoutput.h"

#include "core/data.h"
#include "core/trace.h"
#include "core/uihelpers.h"
#include "monitor/hi.h"
#include "monitor/newpop.h"
#include "monitor/trayactivity.h"
#include "platform/text.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>

#include <algorithm>

namespace {

std::string joinedLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

TPopupSlot *slotAt(TPopupSlots &popupSlots, int slot)
{
    if (slot < 0 || slot >= PopupSlotCount)
        return nullptr;
    return &popupSlots[static_cast<std::size_t>(slot)];
}

// qobject_cast gives null for an empty handle and for a popup of the other kind alike, so a caller
// only ever closes or raises its own kind. A popup that is closed but not yet freed counts as gone
// too.
template <class Popup>
Popup *openPopupIn(const TPopupSlot &slot)
{
    auto *popup = qobject_cast<Popup *>(slot.Handle.data());
    return popup && !popup->Closed() ? popup : nullptr;
}

} // namespace

TAlertOutput::TAlertOutput(TPopupSlots &popupSlots, const TSettings &settings, MediaPlayer &player, TTrayActivity &tray,
                           QObject *parent)
    : QObject(parent), slots_(popupSlots), player_(player), tray_(tray)
{
    // The lambdas read the settings at each call, so a switch changed later counts from the next
    // popup on.
    PopupsOn = [&settings] { return settings.Pop; };
    SoundOn = [&settings] { return settings.Sound; };
    AlarmSoundOn = [&settings] { return settings.AlarmSound; };
    tray_.StopSound = [this] { stopSound(); };
}

TAlertOutput::~TAlertOutput()
{
    MediaPlayer &player = player_;
    // The tray outlives this object and keeps the callback, so the replacement captures the player
    // instead of this.
    tray_.StopSound = [&player] {
        player.SetLoop(false);
        player.Stop();
    };
    for (const auto &popup : popups_)
        delete popup.data();
}

std::vector<TPopupForm *> TAlertOutput::OpenPopups() const
{
    std::vector<TPopupForm *> open;
    for (const auto &popup : popups_)
        if (popup && !popup->Closed())
            open.push_back(popup);
    return open;
}

TPopupForm *TAlertOutput::SoundOwner() const
{
    return soundOwner_.data();
}

TFrmPopup *TAlertOutput::ShowAlertPopup(const std::string &title, const std::string &icon,
                                        const std::vector<std::string> &lines)
{
    if (PopupsOn && !PopupsOn())
        return nullptr;
    // A newer alert of the same kind replaces the older popup.
    for (const TPopupSlot &slot : slots_)
        if (TFrmPopup *older = openPopupIn<TFrmPopup>(slot); older && slot.Title == title)
            older->ClosePopup();
    const int slot = PopupCounter % PopupSlotCount;
    if (TFrmPopup *older = openPopupIn<TFrmPopup>(*slotAt(slots_, slot)))
        older->ClosePopup();

    // Runs before the popup exists, so playLooped gets no owner; with the sound on, soundOwner_ is
    // filled in further down, once there is a popup to name.
    StartAlertSound(title, icon);

    Trace("alert popup: " + title);
    auto *popup = new TFrmPopup();
    if (OpenLink)
        popup->OpenLink = OpenLink;
    popup->Fill(title, lines);
    popup->SetNotify(Notify, slot);
    *slotAt(slots_, slot) = TPopupSlot{popup, title};
    popups_.push_back(popup);
    if (!SoundOn || SoundOn()) {
        popup->Sound = AlertSoundPath;
        soundOwner_ = popup;
    }
    // place() centres a popup only while PopupCounter is 0, so the count goes up after it.
    place(popup);
    ++PopupCounter;
    return popup;
}

TFrmHi *TAlertOutput::ShowInfoPopup(const std::string &title, bool autoClose, const std::vector<std::string> &lines)
{
    const std::string text = lines.empty() ? title : joinedLines(lines);
    // The same notice is not shown twice. Without a title the text tells notices apart, so that
    // one reminder never hides the next.
    for (const TPopupSlot &slot : slots_)
        if (TFrmHi *shown = openPopupIn<TFrmHi>(slot); shown && slot.Title == title && (!title.empty() || shown->Text() == text)) {
            shown->show();
            shown->raise();
            shown->activateWindow();
            return shown;
        }
    const int slot = PopupCounter % PopupSlotCount;
    if (TFrmHi *older = openPopupIn<TFrmHi>(*slotAt(slots_, slot)))
        older->ClosePopup();

    Trace("info popup: " + (title.empty() ? text : title));
    auto *popup = new TFrmHi();
    if (lines.empty())
        popup->Fill(title, autoClose);
    else
        popup->Fill(lines, autoClose);
    popup->SetNotify(Notify, slot);
    *slotAt(slots_, slot) = TPopupSlot{popup, title};
    popups_.push_back(popup);
    // An unset AlarmSoundOn means silence, whereas an unset SoundOn means sound. The wake-up sound
    // takes the player over from a running alert sound; the alert popup's own Sound lets
    // PopupClosed bring that one back.
    if (AlarmSoundOn && AlarmSoundOn()) {
        popup->Sound = WakeUpSoundPath;
        playLooped(WakeUpSoundPath, popup);
    }
    place(popup);
    ++PopupCounter;
    return popup;
}

void TAlertOutput::StartAlertSound(const std::string &text, const std::string &icon)
{
    if (!SoundOn || SoundOn())
        playLooped(AlertSoundPath, nullptr);
    tray_.SetFrames({icon, "IMAGE_NULL"});
    tray_.SetTrayActivity(true, text);
}

std::string TAlertOutput::ShowAlerts(const AlertResult &result)
{
    for (const AlertPopup *popup : {&result.AlimiPopup, &result.ArticlePopup})
        if (!popup->empty())
            ShowAlertPopup(popup->Title, popup->Icon, popup->Lines);
    if (!result.SendSms)
        return {};
    return SendAlertSms(result.AlertLines, SmsRoute ? SmsRoute() : AlertSmsRoute{});
}

bool TAlertOutput::PopupClosed(int slot, const QWidget *popup)
{
    if (TPopupSlot *entry = slotAt(slots_, slot)) {
        const QWidget *registered = entry->Handle.data();
        if (!popup)
            popup = registered;
        // A popup whose slot was taken over leaves the newer popup's entry alone.
        if (registered == popup) {
            Trace("popup closed: " + entry->Title);
            entry->Handle = nullptr;
            entry->Title.clear();
        }
    }
    // The closing popup is left out by its pointer, whether or not Closed() holds for it already.
    // Alert popups count even when silent, information popups only when they have a sound.
    std::vector<TPopupForm *> alerting;
    for (TPopupForm *open : OpenPopups())
        if (open != popup && (qobject_cast<TFrmPopup *>(open) || !open->Sound.empty()))
            alerting.push_back(open);
    if (alerting.empty())
        return true;
    // The sound moves only when the popup that owns it closes. With A, B and C opened in that
    // order and C closing, the search from the back picks B, or A when B has no Sound. If all that
    // remain are silent, the player stops but the tray goes on, as the result is still false.
    if (soundOwner_ && soundOwner_.data() == popup) {
        const auto newest = std::find_if(alerting.rbegin(), alerting.rend(),
                                         [](const TPopupForm *p) { return !p->Sound.empty(); });
        if (newest != alerting.rend()) {
            playLooped((*newest)->Sound, *newest);
        } else {
            player_.SetLoop(false);
            player_.Stop();
            soundOwner_ = nullptr;
        }
    }
    return false;
}

void TAlertOutput::place(TPopupForm *popup)
{
    QRect area = ScreenArea ? ScreenArea() : QRect();
    if (!ScreenArea) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    }
    const int w = popup->width(), h = popup->height();
    QPoint at;
    // Offsets are relative to the area: a 400 by 300 popup in a 1920 by 1040 area gets (760, 370).
    // The lower bound 0 keeps the top left corner inside when the popup is larger than the area.
    if (PopupCounter == 0) {
        at = QPoint(std::max(0, (area.width() - w) / 2), std::max(0, (area.height() - h) / 2));
    } else {
        // bounded() excludes its upper end, so hi + 1 makes hi itself possible.
        const auto uniform = Uniform ? Uniform : [](int lo, int hi) { return QRandomGenerator::global()->bounded(lo, hi + 1); };
        at = RandomWindowPosition(w, h, area.width(), area.height(), uniform);
    }
    popup->SlideIn(area.topLeft() + at, SlideMs);
}

void TAlertOutput::playLooped(const std::string &file, TPopupForm *owner)
{
    player_.SetLoop(true);
    player_.SetSource(text::qs(file));
    player_.Play();
    soundOwner_ = owner;
}

void TAlertOutput::stopSound()
{
    player_.SetLoop(false);
    player_.Stop();
    soundOwner_ = nullptr;
}
