// The end of a desktop session: the session manager sends SIGTERM (SIGHUP when the terminal
// goes, SIGINT for Ctrl+C in it). The handler only writes a byte to a pipe; the program's event
// loop watches the pipe's read end and does the real work on its own thread.
#pragma once

class FWPlatformEndSessionSignals {
public:
    FWPlatformEndSessionSignals() = default;
    FWPlatformEndSessionSignals(const FWPlatformEndSessionSignals&) = delete;
    FWPlatformEndSessionSignals& operator=(const FWPlatformEndSessionSignals&) = delete;
    ~FWPlatformEndSessionSignals() { Stop(); }

    // Makes the pipe and installs the handlers of SIGTERM, SIGHUP and SIGINT. 0 or the errno
    // value; EBUSY while another object of this class is started (the handlers are process-wide).
    int Start();
    // Puts the previous handlers back and closes the pipe. Nothing when not started.
    void Stop();
    // Closes the pipe and leaves the handlers, which from then on do nothing: for a program that
    // is ending already, which a further signal must not cut short.
    void StopKeepingHandlers();
    bool IsStarted() const { return readFd_ >= 0; }
    // The pipe's read end (non-blocking), -1 when not started.
    int GetFd() const { return readFd_; }
    // Empties the pipe: the number of signals that arrived since the last call.
    int TakeSignals();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};
