// The SMTP client: one message to one mail server, synchronously on the calling thread. The
// dialogue is greeting, sender, recipients, data and quit, optionally with STARTTLS after an
// extended greeting; there is no authentication.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FWMailMessage.h"
#include "FWNotification.h"
#include "FWSocket.h"

class FWLogStream;

// How long the server may take for each reply, counted from the connection attempt and then from
// the previous reply.
constexpr uint32_t FWSMTPDefaultTimeout = 300;
// The longest wait of one polling pass of a dialogue.
constexpr uint32_t FWSMTPStepWait = 333;
// Milliseconds a dialogue may go on once a stop was requested, so that a mail server that
// answers still takes the message and a silent one does not hold the stop.
constexpr uint32_t FWSMTPStopGrace = 1000;

// The length of the first complete reply at the start of buffer (all its lines with their
// "\r\n"), or 0 while none is complete. A line ends a reply unless its fourth character is "-",
// so a reply code alone ("250") is a final line too.
size_t FWSMTPReplyLength(const std::string& buffer);
// The reply's leading decimal number; 0 when it does not start with a digit.
uint32_t FWSMTPReplyCode(const std::string& reply);
// The message as the DATA command sends it: CR LF line ends, every line that begins with "."
// given another ".", and the end-of-data line "." after the last line break.
std::string FWSMTPEncodeData(const std::string& message);

// The setting that holds the mail server, as its errors name it.
extern const char* const FWSMTPServerSetting;

// The host and the service of a mail server text: "host", "host:port", "[IPv6]:port" or an IPv6
// address alone; the "smtp" service without a port. A port that is not one (FWURL::IsPort) raises
// FWEValueOutOfRange naming FWSMTPServerSetting and the text.
void FWSMTPSplitServer(const std::string& server, std::string& host, std::string& service);
// Whether an "EHLO" reply offers the extension: the keyword of a line after the first, letter
// case aside.
bool FWSMTPOffers(const std::string& reply, const std::string& keyword);

// A buffered socket that hands out complete SMTP replies.
class FWSMTPClientSocket : public FWBufferedSocket {
public:
    // The first complete reply in the receive buffer, or the empty text.
    std::string ReadReply() const;
    // ReadReply, removed from the receive buffer.
    std::string TakeReply();

    std::string PeekReceived() const override { return ReadReply(); }
    std::string TakeReceived() override { return TakeReply(); }
};

enum class FWMailPhase : int32_t {
    NotStarted = 0,
    Connecting = 1,
    Dialogue = 2,
    Sending = 3,
    Done = 4,
    Failed = 5,
};

// The dialogue for one message: constructed, given its data, run once and destroyed.
class SendMailStateMachine {
public:
    SendMailStateMachine();
    SendMailStateMachine(const SendMailStateMachine&) = delete;
    SendMailStateMachine& operator=(const SendMailStateMachine&) = delete;
    virtual ~SendMailStateMachine() = default;

    // One step; true once the socket has been closed at the end.
    virtual bool Step(uint32_t wait);
    // The command of the current acting state; moves the state on.
    virtual std::string GetCommand();
    // Moves the state after a reply (code not 0) or a connection problem (code 0).
    virtual void HandleReply(uint32_t code, const std::string& text);

    // Composes the message of the recipients and sender set before.
    void SetMessage(const std::string& subject, const std::string& body, FWMailPriority priority);
    // Steps until the end; raises the recorded error when the dialogue failed. Line breaks in the
    // sender or the recipients raise FWEValueOutOfRange before anything is sent.
    FWMailPhase Run();
    // Resolves the server and starts the connection.
    void Connect();
    FWMailPhase GetPhase() const;
    // The local host name, named in "HELO" or "EHLO".
    std::string GetDomain() const;

    void SetServer(const std::string& server) { server_ = server; }
    // Addresses separated by white space.
    void SetRecipients(const std::string& recipients) { recipients_ = recipients; }
    void SetSender(const std::string& sender) { sender_ = sender; }
    void SetTLS(bool tls) { tls_ = tls; }
    // Seconds the server may take for each reply; FWSMTPDefaultTimeout unless set. A server that
    // takes longer fails the dialogue with FWESocketError "Cannot connect to the server <host>,
    // port <service> (no answer within <seconds> seconds)".
    void SetTimeout(uint32_t seconds);
    void SetTranscriptLog(FWLogStream* log, const std::string& prefix = std::string());
    // A flag (not owned; null: none) that asks the dialogue to stop: it ends FWSMTPStopGrace
    // later at the latest, failed unless it was done by then.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    const std::string& GetMessage() const { return message_; }
    const FWNotification& GetError() const { return error_; }
    int32_t GetState() const { return state_; }
    const std::string& GetLastReply() const { return lastReply_; }
    FWSMTPClientSocket& GetSocket() { return socket_; }

private:
    // The server to connect to: localhost when none is set or only a port.
    std::string ServerText() const;
    bool IsWaitingState() const;
    void WaitStep(uint32_t wait);
    // Records a caught failure and ends the dialogue at once.
    void Fail(const FWNotification& error);
    void Log(const std::string& text) const;

    std::string message_;
    std::string recipients_;
    std::string sender_;
    std::string server_;
    FWNotification error_;
    size_t recipientPosition_ = 0;
    std::string lastReply_;
    std::string logPrefix_;
    FWLogStream* transcriptLog_ = nullptr;
    FWSMTPClientSocket socket_;
    bool tls_ = false;
    int32_t state_ = 0;
    // Milliseconds (monotonic) of the connection attempt, then of the last complete reply.
    int64_t lastActivity_ = 0;
    uint32_t timeout_ = FWSMTPDefaultTimeout;
    const std::atomic<bool>* stop_ = nullptr;
    // Milliseconds (monotonic) when a requested stop ends the dialogue; -1 before a request.
    int64_t stopDeadline_ = -1;
};

// Sends one message: server ("host", "host:port", ":port" on localhost, or empty for localhost
// on the "smtp" port), recipients separated by white space, sender, subject, body and priority;
// tls greets with "EHLO" and requires STARTTLS; stop, when given, ends the dialogue early (see
// SendMailStateMachine::SetStopFlag). Raises the exception of a failed dialogue.
void FWSendMail(const std::string& server, const std::string& recipients, const std::string& sender,
                const std::string& subject, const std::string& body, FWMailPriority priority, bool tls,
                uint32_t timeoutSeconds = FWSMTPDefaultTimeout, const std::atomic<bool>* stop = nullptr);
