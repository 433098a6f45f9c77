/*
 * Carries one message at a time from the caller's recipients and text to a portal driver, and then
 * into the sent history. SendPortalSms checks the input and stores it as pending, then dispatches
 * at once or leaves it for SmsAccountAvailable, which runs on the driver's OnAlarm event. A
 * non-empty recipient list marks a pending send, and Dispatched tells a message waiting for a
 * login from one already handed over. BindSmsEvents has to run once the store holds its drivers,
 * because their events move a send past its login. Each ending goes through endSend, which clears
 * the shared state.
 */
#include "sms/smssend.h"

#include "core/data.h"
#include "core/skin.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "sms/senthistory.h"
#include "sms/smsobj.h"

#include <algorithm>

namespace {

const char *const kSending = "문자를 발송합니다...";
const char *const kTooMany = "최대 10개까지 동시 전송이 가능합니다.";
const char *const kNoAccount = "등록된 무료문자 계정이 없어 문자를 전송할 수 없습니다.";
const char *const kNoSender = "보내는 번호가 없어 문자를 전송할 수 없습니다.\n자신의 휴대폰번호를 등록해주세요.";
const char *const kNoRecipient = "보낼 번호가 없어 문자전송을 취소합니다.";
const char *const kBadNumber = "'%s' -> 잘못된 전화번호입니다.\n다시 확인하시기 바랍니다.";
const char *const kBadCharacter = "문자로 보낼 수 없는 글자가 있습니다. 그 글자를 지우고 다시 보내주세요.";
const char *const kBusy = "이전 문자를 전송하는 중입니다. 잠시 후 다시 보내주세요.";
const char *const kNoFreeMessages = "남은 무료 문자가 없어 문자를 전송할 수 없습니다.";
const char *const kTimedOut = "문자 전송이 확인되지 않아 전송을 취소합니다.\n다시 보내주세요.";
const char *const kFailed = "문자 전송 실패";
const char *const kDone = "문자발송이 완료되었습니다.";
const char *const kNotRecorded = "보낸 문자를 내역에 기록하지 못했습니다.";
const char *const kConnected = "무료 문자 접속 완료";
const char *const kNoUsableAccount = "보낼 수있는 무료 문자 계정이 없습니다.";

std::string replaceLineBreaks(const std::string &text, const std::string &with)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A CR takes a following LF with it, so CRLF yields one replacement, while LF followed
            // by CR yields two. The size test covers a CR at the very end.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += with;
        } else if (text[i] == '\n') {
            out += with;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A recipient as the portals take it: digits only. Dashes and blanks typed between the digits are
// dropped; anything else (dots, letters) makes it no phone number.
bool recipientDigits(const std::string &number, std::string &digits)
{
    digits.clear();
    for (char c : number) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != '-' && c != ' ')
            return false;
    }
    // A string of nothing but dashes and blanks is refused as well. "010-12 34" gives "0101234",
    // while a leading plus sign makes the number invalid.
    return !digits.empty();
}

} // namespace

bool TrimSmsText(const TDataStore &store, const TSMSObj *driver, std::string &textIO, std::string *error)
{
    if (!text::fitsCp949(textIO)) {
        if (error)
            *error = kBadCharacter;
        return false;
    }
    // The driver is recognised by being the store's own object. Without a driver both flags stay
    // false, which gives LF breaks and the 80 byte limit.
    const bool sk = driver && driver == store.SKTDriver.get();
    const bool kt = driver && (driver == store.KTDriver.get() || driver == store.KTMobileDriver.get());
    // Breaks are replaced before the cut so that CRLF costs one byte of the limit, not two. With
    // the 80 byte limit, 78 ASCII letters, CRLF and one more letter come to exactly 80 and nothing
    // is lost.
    std::string out = replaceLineBreaks(textIO, sk ? " " : "\n");
    textIO = text::cutCp949(out, kt ? 140 : 80);
    return true;
}

std::vector<QImage> SmsBusyFrames(const QImage &picture)
{
    const QRgb grey = qRgb(242, 242, 242);
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<QImage> frames;
    // Source rows 4 to 10 land on rows 3 to 9 in the first frame and on rows 5 to 11 in the
    // second, one pixel above and one below their place in the picture.
    for (int top : {3, 5}) {
        QImage frame(16, 16, QImage::Format_ARGB32);
        frame.fill(grey);
        // A picture smaller than the copied area is allowed: positions outside it keep the grey
        // fill and turn transparent below.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x)
                if (source.valid(3 + x, 4 + y))
                    frame.setPixel(3 + x, top + y, source.pixel(3 + x, 4 + y));
        // This runs after the copy and compares colour without alpha, so picture pixels of exactly
        // this grey become transparent too.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((frame.pixel(x, y) & 0xFFFFFF) == (grey & 0xFFFFFF))
                    frame.setPixel(x, y, qRgba(0, 0, 0, 0));
        frames.push_back(frame);
    }
    return frames;
}

// The store, state, clock and time source are held by reference and must outlive this object; the
// destructor still uses the store and may use the clock.
PortalSmsSender::PortalSmsSender(TDataStore &store, SmsSendState &state, StepClock &clock, const dt::Clock &now,
                                 std::string root, SmsSendUi ui)
    : store_(store), state_(state), clock_(clock), now_(now), root_(std::move(root)), ui_(std::move(ui))
{
    // If the picture cannot be loaded the frame list stays empty, and SetBusyFrames is later
    // called with that empty list.
    QImage picture;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_SMS", picture))
        busyFrames_ = SmsBusyFrames(picture);
}

// The timer callback and the driver handlers capture this, so both are withdrawn before the object
// goes; otherwise a later event would call into a destroyed object.
PortalSmsSender::~PortalSmsSender()
{
    stopTimeout();
    for (TSMSObj *d : {store_.SKTDriver.get(), store_.KTDriver.get(), store_.KTMobileDriver.get(),
                       store_.ChollianDriver.get()}) {
        if (!d)
            continue;
        d->OnAlarm = nullptr;
        d->OnClose = nullptr;
        d->OnStatus = nullptr;
        d->OnError = nullptr;
    }
}

// Binding again simply replaces the handlers. A driver put into the store after this call has none
// until it is called again.
void PortalSmsSender::BindSmsEvents()
{
    for (TSMSObj *d : {store_.SKTDriver.get(), store_.KTDriver.get(), store_.KTMobileDriver.get(),
                       store_.ChollianDriver.get()}) {
        if (!d)
            continue;
        d->OnAlarm = [this](TSMSObj *s, int n) { SmsAccountAvailable(s, n); };
        d->OnClose = [this](TSMSObj *s) { SmsAccountDisconnected(s); };
        d->OnStatus = [this](TSMSObj *s, const std::string &t) { SmsAccountStatus(s, t); };
        d->OnError = [this](TSMSObj *s, const std::string &t) { SmsAccountNotice(s, t); };
    }
}

int PortalSmsSender::AccountIndexOf(const TSMSObj *driver) const
{
    if (!driver)
        return -1;
    const auto &list = store_.SmsAccountList;
    // Several accounts can share one driver, so the current one is found by its address first. If
    // accounts 0 and 2 use the same driver and 2 is current, this gives 2, where the store's
    // lookup would give 0.
    if (state_.CurrentAccount && state_.CurrentAccount->Driver == driver)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == state_.CurrentAccount)
                return static_cast<int>(i);
    return store_.AccountIndexOf(driver);
}

void PortalSmsSender::setPanel(int panel, const std::string &text)
{
    // The text is remembered even when no status callback is set, because SmsAccountStatus
    // compares against it.
    if (panel == 2)
        panel2_ = text;
    if (ui_.SetStatusPanel)
        ui_.SetStatusPanel(panel, text);
}

void PortalSmsSender::warn(const std::string &text)
{
    MessageBox::show(ui_.Caption, text, MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
}

bool PortalSmsSender::hasWindow() const
{
    return static_cast<bool>(smsWindow_.SMSAvailable);
}

bool PortalSmsSender::SendPortalSms(const std::vector<std::string> &recipients, const std::string &sender,
                                    const std::string &text, double when, bool showBusy)
{
    if (Pending()) {
        // One send at a time: this one is refused, the pending one is left alone.
        setPanel(2, kBusy);
        return false;
    }
    if (recipients.size() > static_cast<std::size_t>(MaxSmsRecipients)) {
        warn(kTooMany);
        return false;
    }
    if (recipients.empty()) {
        warn(kNoRecipient);
        return false;
    }
    // One bad number refuses the whole send, and nothing has been stored at that point.
    std::vector<std::string> numbers;
    for (const std::string &r : recipients) {
        std::string digits;
        if (!recipientDigits(r, digits)) {
            // The message shows the number as the caller gave it, so the user can recognise the
            // entry.
            warn(fillIn(kBadNumber, {r}));
            return false;
        }
        numbers.push_back(digits);
    }
    std::string trimmed = text;
    std::string error;
    if (!TrimSmsText(store_, state_.CurrentSmsDriver, trimmed, &error)) {
        warn(error);
        return false;
    }
    // The account is picked before the pending values are stored, so a result of -1 leaves no send
    // behind.
    const int pick = PickSmsAccount();
    if (pick < 0)
        return false;
    state_.PendingSmsSender = sender;
    state_.PendingSmsText = trimmed;
    // A non-empty list is what makes Pending() true, so further calls are refused until endSend
    // clears it.
    state_.PendingRecipients = numbers;
    state_.Dispatched = false;
    if (showBusy) {
        if (ui_.SetBusyFrames)
            ui_.SetBusyFrames(busyFrames_);
        if (ui_.SetTrayActivity)
            ui_.SetTrayActivity(true, kSending);
        if (ui_.ShowProgress)
            ui_.ShowProgress(kSending);
    }
    // This covers the wait for a login. DispatchSms starts the time again, so the login and the
    // send each get the full ten minutes.
    armTimeout();
    // With pick 1 the login is still to report, and SmsAccountAvailable dispatches the message
    // then.
    if (pick == 0 && when == 0) {
        if (state_.CurrentSmsDriver->iAvailable <= 0) {
            warn(kNoFreeMessages);
            endSend(kFailed);
            // The result is true although the send has already ended: it was taken, and its
            // failure has been shown.
            return true;
        }
        DispatchSms();
    }
    return true;
}

int PortalSmsSender::PickSmsAccount()
{
    TSMSObj *driver = state_.CurrentSmsDriver;
    const int index = AccountIndexOf(driver);
    if (!driver || index < 0) {
        // A driver that no account uses any more has nobody logged in to send with.
        warn(kNoAccount);
        if (ui_.ShowSettings)
            ui_.ShowSettings(1);
        return -1;
    }
    TSMSAccount &account = *store_.SmsAccountList[static_cast<std::size_t>(index)];
    // Connected means the driver is on its portal page now; a count kept from an earlier connection
    // does not count.
    if (account.State == 1 && driver->State == SmsState::Ready && driver->UserId == account.UserId.str())
        return 0;
    // SmsAccountAvailable later replaces this with 1, and SmsAccountDisconnected with 2. Being
    // non-zero, it also keeps the account out of the search for an idle one.
    account.State = 3;
    ConnectSmsAccount(index);
    return 1;
}

void PortalSmsSender::ConnectSmsAccount(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= store_.SmsAccountList.size())
        return;
    TSMSAccount &account = *store_.SmsAccountList[static_cast<std::size_t>(index)];
    TSMSObj *driver = account.Driver;
    if (!driver)
        return;
    // The password is compared as well, so a changed password leads to a new login even when the
    // same user is connected.
    if (account.State == 1 && driver == state_.CurrentSmsDriver && driver->UserId == account.UserId.str() &&
        driver->UserPasswd == account.Password.str() && driver->State == SmsState::Ready)
        return;
    // The driver is connected for another account of the same portal: that connection ends first, so
    // the login never goes on in the other account's window.
    if (driver->State != SmsState::Idle && driver->UserId != account.UserId.str())
        driver->Disconnect();
    // The current account changes only after the old connection was told to end. AccountIndexOf
    // prefers the current account, so a close event raised inside Disconnect() would otherwise
    // mark the new account as disconnected.
    state_.CurrentAccount = &account;
    const std::string name = PortalDriver::GetProviderName(driver);
    setPanel(1, fillIn("[%s] 남은 문자: 0", {name}));
    if (ui_.ShowProgress)
        ui_.ShowProgress(fillIn("'%s 서버'에 접속중", {name}));
    if (ui_.ShowBusy)
        ui_.ShowBusy(fillIn("'%s 서버'에 접속합니다...", {name}));
    LoginSmsAccount(account);
}

bool PortalSmsSender::DispatchSms()
{
    TSMSObj *driver = state_.CurrentSmsDriver;
    if (!Pending() || !driver) {
        endSend(kFailed);
        return false;
    }
    // The sender is the caller's number, else the driver's own, else the phone number from the
    // settings; the send fails only when all three are empty.
    std::string sender = state_.PendingSmsSender;
    if (sender.empty())
        sender = driver->SendPhoneNum;
    if (sender.empty())
        sender = store_.Settings.CellPhone;
    if (sender.empty()) {
        warn(kNoSender);
        if (ui_.ShowSettings)
            ui_.ShowSettings(0);
        endSend(kFailed);
        return false;
    }
    sender = PhoneDigits(sender);
    // This is set before the driver is called, since SmsAccountAvailable accepts a confirmation
    // only for a dispatched send and the driver may report before it returns.
    state_.Dispatched = true;
    armTimeout();
    // Copies: the driver may end the send (and clear the pending values) before it returns.
    const std::vector<std::string> recipients = state_.PendingRecipients;
    const std::string text = state_.PendingSmsText;
    // SK Telecom and Chollian send from the number the caller gave.
    if (auto *skt = dynamic_cast<TSKTObj *>(driver)) {
        skt->SendSMS(recipients, sender, text);
        return true;
    }
    if (auto *chollian = dynamic_cast<TChollian *>(driver)) {
        chollian->SendSMS(recipients, sender, text);
        return true;
    }
    // Send takes no sender number, so for the remaining drivers the number found above only
    // decides whether the send may go ahead.
    driver->Send(recipients, text);
    return true;
}

void PortalSmsSender::SmsAccountAvailable(TSMSObj *driver, int newAvailable)
{
    const std::string name = PortalDriver::GetProviderName(driver);
    // The same event reports a finished send and a fresh login; TakeSent() tells them apart.
    if (driver->TakeSent()) {
        // This is computed before SmsSendDone clears the recipients. With 5 messages available and
        // 3 recipients it gives 2; with 2 available and 3 recipients it stops at 0.
        const int remaining = std::max(0, driver->iAvailable - static_cast<int>(state_.PendingRecipients.size()));
        setPanel(1, fillIn("[%s] 남은 문자: %s", {name, std::to_string(remaining)}));
        // A confirmation that arrives after the send has ended, by timeout for example, updates
        // the count but is neither announced nor recorded.
        if (Pending() && state_.Dispatched && driver == state_.CurrentSmsDriver) {
            setPanel(2, "문자 전송 완료(" + dt::formatDateTime("hh:nn", now_.now()) + ")");
            SmsSendDone();
        }
        if (hasWindow())
            smsWindow_.SMSAvailable(driver, remaining);
        driver->Disconnect();
        return;
    }

    if (ui_.SetTrayActivity)
        ui_.SetTrayActivity(false, {});
    if (ui_.EnableMainControls)
        ui_.EnableMainControls(true);
    state_.CurrentSmsDriver = driver;
    setPanel(1, fillIn("[%s] 남은 문자: %s", {name, std::to_string(newAvailable)}));
    setPanel(2, kConnected);
    if (hasWindow())
        smsWindow_.SMSAvailable(driver, newAvailable);

    const int index = AccountIndexOf(driver);
    // The driver serves no account in the list. The first account with state 0 is tried instead,
    // and a pending send keeps waiting for that login.
    if (index < 0) {
        const auto &list = store_.SmsAccountList;
        int idle = -1;
        for (std::size_t i = 0; i < list.size() && idle < 0; ++i)
            if (list[i]->State == 0)
                idle = static_cast<int>(i);
        if (idle >= 0) {
            ConnectSmsAccount(idle);
        } else {
            // With the driver cleared, PickSmsAccount turns further sends away until a login sets
            // a current driver again.
            state_.CurrentSmsDriver = nullptr;
            state_.CurrentAccount = nullptr;
            if (ui_.ShowInfoPopup)
                ui_.ShowInfoPopup(kNoUsableAccount);
            if (Pending())
                endSend(kFailed);
        }
        if (ui_.BringToFront)
            ui_.BringToFront();
        return;
    }
    TSMSAccount &account = *store_.SmsAccountList[static_cast<std::size_t>(index)];
    state_.CurrentAccount = &account;
    account.State = 1;
    // Only the send that waited for this login goes out now.
    if (Pending() && !state_.Dispatched) {
        // The free count is tested here for a send that waited, because SendPortalSms tests it
        // only when the account was already connected.
        if (driver->iAvailable <= 0) {
            warn(kNoFreeMessages);
            endSend(kFailed);
            return;
        }
        DispatchSms();
    }
}

// A close changes the account's state but does not end a pending send; that is left to a notice or
// the timeout.
void PortalSmsSender::SmsAccountDisconnected(TSMSObj *driver)
{
    const int index = AccountIndexOf(driver);
    if (index >= 0)
        store_.SmsAccountList[static_cast<std::size_t>(index)]->State = 2;
    if (smsWindow_.SMSDisconnected)
        smsWindow_.SMSDisconnected(driver);
}

void PortalSmsSender::SmsAccountStatus(TSMSObj *driver, const std::string &text)
{
    // An empty status does not wipe the "connected" text from panel 2, though the SMS window still
    // receives it.
    if (!text.empty() || panel2_ != kConnected)
        setPanel(2, text);
    if (smsWindow_.SMSStatus)
        smsWindow_.SMSStatus(driver, text);
}

// Before dispatch a notice from any driver ends the pending send, because the login may run on a
// driver that is not yet the current one. After dispatch only the current driver's notice does.
// The empty status leaves panel 2 free for the notice text.
void PortalSmsSender::SmsAccountNotice(TSMSObj *driver, const std::string &text)
{
    if (ui_.SetTrayActivity)
        ui_.SetTrayActivity(false, {});
    // The send this connection was for cannot complete any more.
    if (Pending() && (driver == state_.CurrentSmsDriver || !state_.Dispatched))
        endSend({});
    if (smsWindow_.SMSNotice) {
        // The SMS window shows the notice itself, once.
        SmsAccountStatus(driver, text);
        smsWindow_.SMSNotice(driver, text);
        return;
    }
    warn(text);
    SmsAccountStatus(driver, text);
    // A notice about identity verification leaves the user where they are; any other one brings
    // the main window forward and opens the settings.
    if (text.find("본인인증") == std::string::npos) {
        if (ui_.BringToFront)
            ui_.BringToFront();
        if (ui_.EnableMainControls)
            ui_.EnableMainControls(true);
        if (ui_.ShowSettings)
            ui_.ShowSettings(1);
    }
}

void PortalSmsSender::SmsSendDone()
{
    if (ui_.SetTrayActivity)
        ui_.SetTrayActivity(false, {});
    MessageBox::show(ui_.Caption, kDone, MessageBox::Icon::Information, MessageBox::Buttons::Ok);
    std::string error;
    // Each write runs only if the one before it succeeded, so error still holds the first failure
    // when it is shown at the end.
    bool recorded = AddSenderNumber(root_, state_.PendingSmsSender, &error);
    std::string id;
    if (recorded)
        recorded = AddHistoryEntry(root_, SentHistoryFolder, state_.PendingRecipients.front(), state_.PendingSmsText,
                                   now_.now(), {}, id, &error);
    // A single recipient is already part of the history entry, so the separate list is written
    // only for two or more, and only when the entry got an id.
    if (recorded && !id.empty() && state_.PendingRecipients.size() > 1)
        recorded = SaveRecipientList(root_, SentHistoryFolder, id, state_.PendingRecipients, &error);
    // The pending values are cleared only after the writes that read them, and before the warning,
    // so that message box appears with no send pending.
    endSend({});
    if (!recorded)
        warn(std::string(kNotRecorded) + (error.empty() ? "" : "\n" + error));
}

// The current driver and account are kept, as the connection may outlive the send. An empty status
// leaves panel 2 unchanged, and calling this with nothing pending does no harm to the state.
void PortalSmsSender::endSend(const std::string &status)
{
    stopTimeout();
    state_.PendingRecipients.clear();
    state_.PendingSmsText.clear();
    state_.PendingSmsSender.clear();
    state_.Dispatched = false;
    if (!status.empty())
        setPanel(2, status);
    if (ui_.SetTrayActivity)
        ui_.SetTrayActivity(false, {});
    if (ui_.HideProgress)
        ui_.HideProgress();
}

void PortalSmsSender::armTimeout()
{
    // Stopping the old timer first keeps at most one running, so an earlier step's time limit
    // cannot end a later one.
    stopTimeout();
    timeoutArmed_ = true;
    timeout_ = clock_.start(SmsSendTimeoutMs, [this] {
        // The timer has already fired, so the flag is dropped first and endSend does not try to
        // stop it again.
        timeoutArmed_ = false;
        if (!Pending())
            return;
        TSMSObj *driver = state_.CurrentSmsDriver;
        // The send ends before Disconnect(), so events raised by the disconnect find nothing
        // pending and cannot end it a second time.
        endSend(kFailed);
        // The connection that never answered is ended; the next send logs in again.
        if (driver)
            driver->Disconnect();
        warn(kTimedOut);
    });
}

void PortalSmsSender::stopTimeout()
{
    // The flag, not the handle, tells whether a timer runs; timeout_ keeps its old value after a
    // stop.
    if (timeoutArmed_)
        clock_.stop(timeout_);
    timeoutArmed_ = false;
}
