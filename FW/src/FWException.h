// The exception family: FWException carries a source location and a notification;
// each framework code has a class of its own that derives directly from it.
#pragma once

#include <string>

#include "FWNotification.h"

// Codes run without gaps from 10000 to 10021 in the order of FWRaise's table; a new code needs a
// class, a table entry at the same index and, when added at the end, a new upper bound in FWRaise
// and its assertion.
enum FWExceptionCode : int {
    FWCodeInternal = 10000,
    FWCodeCastFromNull = 10001,
    FWCodeBadCast = 10002,
    FWCodeBadMember = 10003,
    FWCodeOperationAborted = 10004,
    FWCodeOperationDenied = 10005,
    FWCodeOperationNotAvailable = 10006,
    FWCodeCantPost = 10007,
    FWCodeXMLParserError = 10008,
    FWCodeCantControlService = 10009,
    FWCodeSocketError = 10010,
    FWCodeProtocolError = 10011,
    FWCodeCantOpen = 10012,
    FWCodeOperationFailed = 10013,
    FWCodeSizeExceeded = 10014,
    FWCodeUnhandledException = 10015,
    FWCodeSystemException = 10016,
    FWCodeObjectRequired = 10017,
    FWCodeTooManyObjects = 10018,
    FWCodeValueNotUnique = 10019,
    FWCodeValueOutOfRange = 10020,
    FWCodeValueRequired = 10021,
};

// The root of the family; it has no base class, so a handler for std::exception does not catch it.
// The derived classes add constructors only, no data, so catching as FWException keeps file, line
// and notification and loses only the dynamic type.
class FWException {
public:
    // File and line are those of the raising code, as the macros below fill them from __FILE__ and
    // __LINE__.
    FWException(const std::string& file, int line, const FWNotification& notification)
        : file_(file), line_(line), notification_(notification) {}

    // Text and code are read from the notification; the exception keeps no separate copy of
    // either.
    std::string GetText() const { return notification_.GetText(); }
    // A copy, unlike GetFile, which refers into the exception and is valid only while it lives.
    FWNotification GetNotification() const { return notification_; }
    // A class made from a ready notification keeps that notification's code, so class and code
    // agree only when raised through FWRaise or built by the class's own builder.
    int GetCode() const { return notification_.GetCode(); }
    const std::string& GetFile() const { return file_; }
    int GetLine() const { return line_; }

private:
    std::string file_;
    int line_;
    FWNotification notification_;
};

// "file:line", the location text of an internal error.
std::string FWLocation(const std::string& file, int line);

// Message builders: the notification of each class (code, text, severity Info), not raised.
// An empty argument is shown as "<unset>".
FWNotification FWMessageInternal(const std::string& location);
FWNotification FWMessageCastFromNull();
FWNotification FWMessageBadCast(const std::string& typeName);
FWNotification FWMessageBadMember(const std::string& member, const std::string& className);
FWNotification FWMessageOperationDenied(const std::string& operation, const std::string& reason);
FWNotification FWMessageOperationNotAvailable(const std::string& operation);
FWNotification FWMessageCantPost(const std::string& messages);
FWNotification FWMessageCantControlService(const std::string& operation, const std::string& reason);
FWNotification FWMessageSocketError(const std::string& operation, const std::string& reason);
FWNotification FWMessageProtocolError(const std::string& description);
FWNotification FWMessageCantOpen(const std::string& path, const std::string& mode, const std::string& reason);
FWNotification FWMessageOperationFailed(const std::string& operation, const std::string& reason);
FWNotification FWMessageSizeExceeded(const std::string& what);
FWNotification FWMessageUnhandledException(const std::string& description);
FWNotification FWMessageObjectRequired(const std::string& name);
FWNotification FWMessageValueOutOfRange(const std::string& member, const std::string& value);
FWNotification FWMessageValueRequired(const std::string& name);

// For classes built only from a ready notification, as FWRaise builds every class.
#define FW_DECLARE_EXCEPTION(Name)                                             \
    class Name : public FWException {                                          \
    public:                                                                    \
        Name(const std::string& file, int line, const FWNotification& message) \
            : FWException(file, line, message) {}                              \
    };

// Adds a one-argument form that passes the text through the builder named as the second macro
// argument; a string literal matches the const char* form exactly, without a conversion to
// std::string.
#define FW_DECLARE_EXCEPTION_1(Name, Message)                                                           \
    class Name : public FWException {                                                                   \
    public:                                                                                             \
        Name(const std::string& file, int line, const FWNotification& message)                          \
            : FWException(file, line, message) {}                                                       \
        Name(const std::string& file, int line, const std::string& a)                                   \
            : FWException(file, line, Message(a)) {}                                                    \
        Name(const std::string& file, int line, const char* a) : FWException(file, line, Message(a)) {} \
    };

// As the one-argument form, with two texts handed to the builder in the same order:
// FWEBadMember(file, line, "Size", "FWList") builds "Size is not a member of FWList".
#define FW_DECLARE_EXCEPTION_2(Name, Message)                                               \
    class Name : public FWException {                                                       \
    public:                                                                                 \
        Name(const std::string& file, int line, const FWNotification& message)              \
            : FWException(file, line, message) {}                                           \
        Name(const std::string& file, int line, const std::string& a, const std::string& b) \
            : FWException(file, line, Message(a, b)) {}                                     \
    };

// FW_CHECK throws this with the "file:line" text that FWLocation builds.
FW_DECLARE_EXCEPTION_1(FWEInternal, FWMessageInternal)
class FWECastFromNull : public FWException {
public:
    // Written out by hand: its builder takes no argument, a form the macros do not provide.
    FWECastFromNull(const std::string& file, int line, const FWNotification& message)
        : FWException(file, line, message) {}
    FWECastFromNull(const std::string& file, int line) : FWException(file, line, FWMessageCastFromNull()) {}
};
// FWEOperationAborted and FWEXMLParserError below take only a ready notification, having no
// builder.
FW_DECLARE_EXCEPTION_1(FWEBadCast, FWMessageBadCast)
FW_DECLARE_EXCEPTION_2(FWEBadMember, FWMessageBadMember)
FW_DECLARE_EXCEPTION(FWEOperationAborted)
FW_DECLARE_EXCEPTION_2(FWEOperationDenied, FWMessageOperationDenied)
FW_DECLARE_EXCEPTION_1(FWEOperationNotAvailable, FWMessageOperationNotAvailable)
FW_DECLARE_EXCEPTION_1(FWECantPost, FWMessageCantPost)
FW_DECLARE_EXCEPTION(FWEXMLParserError)
FW_DECLARE_EXCEPTION_2(FWECantControlService, FWMessageCantControlService)
FW_DECLARE_EXCEPTION_2(FWESocketError, FWMessageSocketError)
FW_DECLARE_EXCEPTION_1(FWEProtocolError, FWMessageProtocolError)
class FWECantOpen : public FWException {
public:
    // Written out by hand as well, because its builder takes three texts.
    FWECantOpen(const std::string& file, int line, const FWNotification& message)
        : FWException(file, line, message) {}
    // Path, mode and reason in the order of FWMessageCantOpen, as in FW_THROW(FWECantOpen, path,
    // "write", reason).
    FWECantOpen(const std::string& file, int line, const std::string& path, const std::string& mode,
                const std::string& reason)
        : FWException(file, line, FWMessageCantOpen(path, mode, reason)) {}
};
// FWESystemException, FWETooManyObjects and FWEValueNotUnique below also take only a ready
// notification.
FW_DECLARE_EXCEPTION_2(FWEOperationFailed, FWMessageOperationFailed)
FW_DECLARE_EXCEPTION_1(FWESizeExceeded, FWMessageSizeExceeded)
FW_DECLARE_EXCEPTION_1(FWEUnhandledException, FWMessageUnhandledException)
FW_DECLARE_EXCEPTION(FWESystemException)
FW_DECLARE_EXCEPTION_1(FWEObjectRequired, FWMessageObjectRequired)
FW_DECLARE_EXCEPTION(FWETooManyObjects)
FW_DECLARE_EXCEPTION(FWEValueNotUnique)
FW_DECLARE_EXCEPTION_2(FWEValueOutOfRange, FWMessageValueOutOfRange)
FW_DECLARE_EXCEPTION_1(FWEValueRequired, FWMessageValueRequired)

// Raises the class that belongs to the notification's code (plain FWException outside
// 10000..10021), carrying the notification unchanged.
[[noreturn]] void FWRaise(const std::string& file, int line, const FWNotification& notification);

// Throws an FW exception class with the raising code's location: FW_THROW(FWEBadCast, "FWString").
#define FW_THROW(ExceptionClass, ...) throw ExceptionClass(__FILE__, __LINE__, __VA_ARGS__)
// Unlike FW_THROW, picks the class from the notification's code at run time:
// FW_RAISE(FWMessageCantPost(text)) throws FWECantPost, code 10007.
#define FW_RAISE(notification) FWRaise(__FILE__, __LINE__, (notification))
// Raises FWEInternal naming this place when the condition fails.
#define FW_CHECK(condition)                                                        \
    do {                                                                           \
        if (!(condition)) {                                                        \
            throw FWEInternal(__FILE__, __LINE__, FWLocation(__FILE__, __LINE__)); \
        }                                                                          \
    } while (false)
