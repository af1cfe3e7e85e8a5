/*
 * Sends one mail over SMTP with a state machine that advances one step per call. Acting states
 * send the command GetCommand builds. Waiting states poll the socket, take one complete reply and
 * let HandleReply choose the next state. A code below 400 advances one state, 400 or more goes to
 * QUIT, and code 0 (a local failure) goes straight to close. Run steps until the close and raises
 * the recorded error, and FWSendMail configures and runs one machine. The free functions frame
 * replies, dot-stuff the message data and split the server setting.
 */
#include "FWSMTPClient.h"

#include <algorithm>
#include <cctype>

#include "FWException.h"
#include "FWLogStream.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWURL.h"
#include "platform/FWPlatformClock.h"

namespace {

const char* const CRLF = "\r\n";
const char* const DataEnd = ".\r\n";
constexpr size_t ContinuationMarkPosition = 3;
// Where the text of a reply line begins, after the code and the mark.
constexpr size_t ReplyTextStart = 4;
constexpr char ContinuationMark = '-';
constexpr char DotStuff = '.';

const char* const LocalHost = "localhost";
const char* const DefaultService = "smtp";
const char* const MessagePlaceholder = "[message]\r\n";
const char* const StartTLSOffer = "STARTTLS";
const char* const NoStartTLS = "The mail server %s offers no STARTTLS";
const char* const TimedOut = "timed out";
const char* const NoAnswerWithin = "no answer within %u %s";
const char* const Disconnected = "disconnected";
const char* const SendMailOperation = "send mail";
const char* const StopRequested = "stop requested";
constexpr uint32_t MillisecondsPerSecond = 1000;

// The states of the dialogue; even ones act, odd ones (and QuitDrain) wait for the server.
enum State : int32_t {
    StateStart = 0,
    StateGreeting = 1,
    StateHello = 2,
    StateHelloReply = 3,
    StateMailFrom = 4,
    StateAddressReply = 5,
    StateRecipient = 6,
    StateExtendedHelloReply = 7,
    StateStartTLS = 8,
    StateStartTLSReply = 9,
    StateSecure = 10,
    StateDataReply = 11,
    StateMessage = 12,
    StateMessageReply = 99,
    StateQuit = 100,
    StateQuitReply = 101,
    StateQuitDone = 102,
    StateQuitDrain = 103,
    StateClose = 104,
};

constexpr uint32_t FirstRefusalCode = 400;

}  // namespace

const char* const FWSMTPServerSetting = "Mail Server";

// Returns the length of the first complete reply, up to and including the CRLF of its last line,
// or 0 while it is incomplete; a line whose fourth character is '-' continues it. For
// "250-a\r\n250 b\r\n", the first line has '-' at 3 and goes on, and the second has ' ', so 14 is
// returned.
size_t FWSMTPReplyLength(const std::string& buffer) {
    size_t lineStart = 0;
    for (size_t lineEnd = buffer.find(CRLF); lineEnd != std::string::npos;
         lineEnd = buffer.find(CRLF, lineStart)) {
        const size_t length = lineEnd - lineStart;
        const size_t markPosition = lineStart + ContinuationMarkPosition;
        lineStart = lineEnd + 2;
        if (length <= ContinuationMarkPosition || buffer[markPosition] != ContinuationMark) {
            return lineStart;
        }
    }
    return 0;
}

uint32_t FWSMTPReplyCode(const std::string& reply) {
    // No leading digit means no code, and 0 is what HandleReply treats as a local failure.
    if (reply.empty() || !std::isdigit(static_cast<unsigned char>(reply[0]))) {
        return 0;
    }
    return FWStringConverter::Neutral().ToULong(reply, 10);
}

// After FWToCRLF, every line that starts with a dot gets a second dot, so no line of the message
// can read as the end mark. A final CRLF is added if missing, and then the lone dot line that ends
// DATA. For example, "a\r\n.b" gives "a\r\n..b\r\n.\r\n".
std::string FWSMTPEncodeData(const std::string& message) {
    const std::string text = FWToCRLF(message);
    std::string data;
    data.reserve(text.size() + 8);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == DotStuff) {
            data += DotStuff;
        }
        data += c;
        lineStart = c == '\n';
    }
    if (data.size() < 2 || data.compare(data.size() - 2, 2, CRLF) != 0) {
        data += CRLF;
    }
    return data + DataEnd;
}

void FWSMTPSplitServer(const std::string& server, std::string& host, std::string& service) {
    // More than one ":" without brackets is an IPv6 address without a port.
    if (server.find('[') == std::string::npos && server.find(':') != server.rfind(':')) {
        host = server;
        service = DefaultService;
        return;
    }
    FWURL address;
    address.SetHostPort(server);
    address.CheckPort(FWSMTPServerSetting, server);
    host = address.host;
    // An empty port falls back to the smtp service name.
    service = address.port.empty() ? DefaultService : address.port;
}

// Skips the greeting line, then compares each further line's word with the keyword, ignoring case.
// The word runs from the fifth character to the first space, so "250-STARTTLS" gives "STARTTLS"
// and "250 SIZE 1000" gives "SIZE". A one-line reply offers nothing, and lines shorter than five
// characters are skipped.
bool FWSMTPOffers(const std::string& reply, const std::string& keyword) {
    // The first line greets; each further one names an extension and its parameters.
    size_t lineStart = reply.find(CRLF);
    while (lineStart != std::string::npos) {
        lineStart += 2;
        // The min with the size lets a last line without CRLF still be checked.
        const size_t lineEnd = std::min(reply.find(CRLF, lineStart), reply.size());
        const size_t wordStart = lineStart + ReplyTextStart;
        if (wordStart < lineEnd) {
            const std::string line = reply.substr(wordStart, lineEnd - wordStart);
            if (FWEqualsNoCase(line.substr(0, line.find(' ')), keyword)) {
                return true;
            }
        }
        lineStart = reply.find(CRLF, lineStart);
    }
    return false;
}

// Peeks at the first complete reply without removing it; the result is empty while only part of
// one has arrived.
std::string FWSMTPClientSocket::ReadReply() const {
    const std::string& buffer = GetReceiveBuffer();
    return buffer.substr(0, FWSMTPReplyLength(buffer));
}

std::string FWSMTPClientSocket::TakeReply() {
    const std::string reply = ReadReply();
    // Removes only this reply from the receive buffer, so a reply behind it waits for the next
    // call.
    ConsumeReceived(reply.size());
    return reply;
}

SendMailStateMachine::SendMailStateMachine() {
    // Neither the end of the stream nor an idle pass raises: the dialogue judges both itself.
    socket_.SetPeerCloseFlag(false);
    socket_.SetTimeoutFlag(false);
    SetTimeout(FWSMTPDefaultTimeout);
}

void SendMailStateMachine::SetTimeout(uint32_t seconds) {
    timeout_ = seconds;
    // The connection attempt and the STARTTLS handshake are bounded as well.
    socket_.SetConnectTimeout(
        std::min(seconds * MillisecondsPerSecond, FWConnectSocket::DefaultConnectTimeout));
}

void SendMailStateMachine::SetTranscriptLog(FWLogStream* log, const std::string& prefix) {
    transcriptLog_ = log;
    logPrefix_ = prefix;
}

void SendMailStateMachine::SetMessage(const std::string& subject, const std::string& body,
                                      FWMailPriority priority) {
    // Composes the text from the recipients and sender as they are now, so SetRecipients and
    // SetSender must come first, as FWSendMail does.
    FWMailMessage message;
    message_ = message.Compose(recipients_, sender_, subject, body, priority);
}

FWMailPhase SendMailStateMachine::Run() {
    FWCheckSingleLine("Mail recipients", recipients_);
    FWCheckSingleLine("Mail sender", sender_);
    // Steps with FWSMTPStepWait until Step reports that the socket was closed in StateClose.
    while (!Step(FWSMTPStepWait)) {
    }
    const FWMailPhase phase = GetPhase();
    if (phase == FWMailPhase::Failed) {
        FW_RAISE(error_);
    }
    return phase;
}

// Maps state ranges onto phases. From StateQuit on, only a recorded error decides the phase, so a
// QUIT after a refusal still ends as Failed.
FWMailPhase SendMailStateMachine::GetPhase() const {
    if (state_ == StateStart) {
        return FWMailPhase::NotStarted;
    }
    if (state_ == StateGreeting) {
        return FWMailPhase::Connecting;
    }
    if (state_ >= StateHello && state_ <= StateDataReply) {
        return FWMailPhase::Dialogue;
    }
    if (state_ >= StateMessage && state_ <= StateMessageReply) {
        return FWMailPhase::Sending;
    }
    return error_.GetCode() == 0 ? FWMailPhase::Done : FWMailPhase::Failed;
}

std::string SendMailStateMachine::GetDomain() const {
    FWGetSocketLibrary();
    return FWGetHostName();
}

bool SendMailStateMachine::IsWaitingState() const {
    // StateMessageReply is 99 so that it counts as odd; QuitDrain is even, yet it waits for one
    // more poll before closing.
    return state_ % 2 != 0 || state_ == StateQuitDrain;
}

void SendMailStateMachine::Log(const std::string& text) const {
    if (transcriptLog_ != nullptr) {
        transcriptLog_->Write(text, logPrefix_);
    }
}

void SendMailStateMachine::Fail(const FWNotification& error) {
    // A refusal that arrived before the connection failed is the reason the mail was lost; a
    // server that refuses and closes often resets the connection under the client's next command.
    const std::string unread = socket_.TakeReply();
    if (error_.GetCode() == 0 && FWSMTPReplyCode(unread) >= FirstRefusalCode) {
        Log(unread);
        error_ = FWMessageProtocolError(unread);
    }
    // Only the first error is kept, so later failures, such as the reset after a refusal, never
    // replace it.
    if (error_.GetCode() == 0) {
        error_ = error;
    }
    // Code 0 logs the text and sends the machine straight to StateClose without a QUIT.
    HandleReply(0, error.GetText());
}

std::string SendMailStateMachine::ServerText() const {
    const std::string server = server_.empty() ? LocalHost : server_;
    // An empty setting means localhost, and a setting that starts with ':' carries only a port;
    // for example, ":2525" becomes "localhost:2525".
    return server[0] == ':' ? LocalHost + server : server;
}

void SendMailStateMachine::Connect() {
    const std::string server = ServerText();
    std::string host;
    std::string service;
    FWSMTPSplitServer(server, host, service);
    Log("[remote host: " + server + "]\r\n");
    // The activity time is set before and after the connect, so the idle timeout in WaitStep
    // counts from the end of Connect.
    lastActivity_ = FWPlatformMonotonicMs();
    const FWSocketAddress address(host, service, FWSocketProtocolTCP, 0);
    if (!address.IsValid()) {
        address.RaiseStatus(__FILE__, __LINE__);
    }
    socket_.Create(FWSocketProtocolTCP, address.GetFamily(), false);
    // The TLS host is recorded while the connection starts unsecured; StateSecure switches
    // security on only after STARTTLS is accepted.
    socket_.SetTLSHost(host);
    socket_.SetSecure(false);
    socket_.Connect(address);
    Log("[" + socket_.GetStateText(address.ToString()) + "]\r\n");
    lastActivity_ = FWPlatformMonotonicMs();
}

// Polls once for up to wait milliseconds, then checks in order: a drain closes; a stop past its
// grace closes; more than timeout_ seconds of silence closes; a lost connection closes; otherwise
// a complete reply, if any, goes to HandleReply. Each closing path records its error only when
// none is kept yet.
void SendMailStateMachine::WaitStep(uint32_t wait) {
    socket_.Poll(wait);
    if (state_ == StateQuitDrain) {
        state_ = StateClose;
        return;
    }
    const int64_t now = FWPlatformMonotonicMs();
    // A negative deadline means none is set, so the grace period starts at the first poll that
    // sees the flag and is never extended.
    if (stop_ != nullptr && *stop_ && stopDeadline_ < 0) {
        stopDeadline_ = now + FWSMTPStopGrace;
    }
    if (stopDeadline_ >= 0 && now >= stopDeadline_) {
        if (error_.GetCode() == 0) {
            error_ = FWMessageOperationFailed(SendMailOperation, StopRequested);
        }
        HandleReply(0, StopRequested);
        return;
    }
    // With timeout_ 30, more than 30000 ms since the last complete reply or since Connect counts
    // as silence.
    if (now > lastActivity_ + int64_t{timeout_} * MillisecondsPerSecond) {
        // Named as a refused connection is: the user learns which server kept silent.
        if (error_.GetCode() == 0) {
            error_ = socket_.CannotConnectMessage(
                FWFormat(NoAnswerWithin, timeout_, timeout_ == 1 ? "second" : "seconds"));
        }
        HandleReply(0, TimedOut);
        return;
    }
    if (!socket_.IsConnectingOrConnected()) {
        HandleReply(0, Disconnected);
        return;
    }
    lastReply_ = socket_.TakeReply();
    // Part of a reply leaves the state unchanged, and the rest arrives in a later poll.
    if (lastReply_.empty()) {
        return;
    }
    // The cipher is logged when a reply to EHLO arrives over the secured connection.
    if (transcriptLog_ != nullptr && state_ == StateHelloReply && socket_.IsSecure()) {
        transcriptLog_->WriteText("[cipher: " + socket_.GetCipherName() + "]");
    }
    Log(lastReply_);
    HandleReply(FWSMTPReplyCode(lastReply_), lastReply_);
    // Activity is refreshed only on a complete reply, so a server that sends only part of a reply
    // still times out.
    lastActivity_ = FWPlatformMonotonicMs();
}

bool SendMailStateMachine::Step(uint32_t wait) {
    // Every FWException from a waiting step or from Connect goes to Fail, which records it and
    // leads to the close; true is returned only after the close.
    if (IsWaitingState()) {
        try {
            WaitStep(wait);
        } catch (const FWException& e) {
            Fail(e.GetNotification());
        }
        return false;
    }
    switch (state_) {
        case StateStart:
            // The state moves to Greeting before connecting, so after a successful connect the
            // next step waits for the greeting.
            state_ = StateGreeting;
            try {
                Connect();
            } catch (const FWException& e) {
                Fail(e.GetNotification());
            }
            return false;
        case StateStartTLS:
            // StateStartTLS follows the EHLO reply on a plain connection (7 + 1). Without the
            // offer the mail is not sent: the error is recorded and the machine quits.
            if (!FWSMTPOffers(lastReply_, StartTLSOffer)) {
                error_ = FWNotification(FWFormat(NoStartTLS, ServerText().c_str()),
                                        FWCodeOperationNotAvailable, FWNotificationSeverity::Info);
                state_ = StateQuit;
            }
            break;
        case StateSecure:
            // After the STARTTLS reply (9 + 1) the socket turns secure and Hello is sent again, as
            // EHLO, which then waits in HelloReply.
            socket_.SetSecure(true);
            state_ = StateHello;
            return false;
        case StateQuitDone:
            state_ = StateQuitDrain;
            return false;
        case StateClose:
            if (socket_.IsConnectingOrConnected()) {
                Log("[closing]");
            }
            socket_.Close();
            return true;
        default:
            break;
    }
    std::string command = GetCommand();
    Log(command);
    // The log shows only the placeholder, and only the socket receives the encoded message.
    if (command == MessagePlaceholder) {
        command = FWSMTPEncodeData(message_);
    }
    socket_.SendText(command);
    return false;
}

// Each command sets the waiting state whose reply advances it by one. AddressReply + 1 is
// Recipient, so after MAIL FROM and after each RCPT TO the next recipient is sent, and a used-up
// list sends DATA. With TLS, EHLO on a plain connection waits in ExtendedHelloReply, leading to
// StartTLS, and on a secure one in HelloReply, leading to MailFrom.
std::string SendMailStateMachine::GetCommand() {
    switch (state_) {
        case StateHello:
            if (tls_) {
                state_ = socket_.IsSecure() ? StateHelloReply : StateExtendedHelloReply;
                return "EHLO " + GetDomain() + CRLF;
            }
            state_ = StateHelloReply;
            return "HELO " + GetDomain() + CRLF;
        case StateMailFrom:
            state_ = StateAddressReply;
            return "MAIL FROM:<" + sender_ + ">" + CRLF;
        case StateRecipient: {
            const std::string recipient = FWNextToken(recipients_, recipientPosition_);
            if (!recipient.empty()) {
                state_ = StateAddressReply;
                return "RCPT TO:<" + recipient + ">" + CRLF;
            }
            state_ = StateDataReply;
            return "DATA\r\n";
        }
        case StateStartTLS:
            state_ = StateStartTLSReply;
            return "STARTTLS\r\n";
        case StateMessage:
            state_ = StateMessageReply;
            return MessagePlaceholder;
        case StateQuit:
            state_ = StateQuitReply;
            return "QUIT\r\n";
        default: {
            error_ = FWMessageInternal("unknown state");
            Log(error_.GetText());
            state_ = StateQuitReply;
            return "QUIT\r\n";
        }
    }
}

// Any nonzero code in QuitReply ends in QuitDone. Otherwise a code below 400 advances one state;
// for example, 354 in DataReply (11) moves to Message (12). A code of 400 or more, such as 550
// after RCPT TO, records the text unless an error is already kept, and then sends QUIT.
void SendMailStateMachine::HandleReply(uint32_t code, const std::string& text) {
    if (code != 0) {
        if (state_ == StateQuitReply) {
            state_ = StateQuitDone;
        } else if (code < FirstRefusalCode) {
            ++state_;
        } else {
            if (error_.GetCode() == 0) {
                error_ = FWMessageProtocolError(text);
            }
            state_ = StateQuit;
        }
        return;
    }
    Log("[" + text + "]");
    if (error_.GetCode() == 0) {
        error_ = FWMessageProtocolError(text);
    }
    state_ = StateClose;
}

void FWSendMail(const std::string& server, const std::string& recipients, const std::string& sender,
                const std::string& subject, const std::string& body, FWMailPriority priority, bool tls,
                uint32_t timeoutSeconds, const std::atomic<bool>* stop) {
    // Sets the recipients and sender before SetMessage, which composes from them, and the timeout
    // after construction replaces the default.
    SendMailStateMachine machine;
    machine.SetStopFlag(stop);
    machine.SetServer(server);
    machine.SetRecipients(recipients);
    machine.SetSender(sender);
    machine.SetMessage(subject, body, priority);
    machine.SetTLS(tls);
    machine.SetTimeout(timeoutSeconds);
    machine.Run();
}
