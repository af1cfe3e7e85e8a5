/*
 * Builds the notification for each framework error code and raises the exception class that
 * belongs to a code. Every builder goes through Message, so all of them carry severity Info and
 * differ only in code and formatted text. FWRaise maps a notification's code to its class through
 * a table of thrower functions indexed by code minus 10000. A notification built here and raised
 * later therefore comes back as the class of its own code.
 */
#include "FWException.h"

#include "FWStringUtils.h"

namespace {

// The one place that sets severity: every builder's notification is Info, whatever its code.
FWNotification Message(int code, const std::string& text) {
    return FWNotification(text, code, FWNotificationSeverity::Info);
}

// One instance per class gives the table plain function pointers of a single type; each throws and
// never returns.
template <class E>
[[noreturn]] void Throw(const std::string& file, int line, const FWNotification& notification) {
    throw E(file, line, notification);
}

}  // namespace

// FWLocation("a.cpp", 42) gives "a.cpp:42", the text FW_CHECK hands to FWEInternal.
std::string FWLocation(const std::string& file, int line) {
    return file + ":" + std::to_string(line);
}

FWNotification FWMessageInternal(const std::string& location) {
    // With a location from FWLocation this reads, for example, "internal consistency error
    // (a.cpp:42)".
    return Message(FWCodeInternal, FWFormatMessage("internal consistency error (%s)", location));
}

FWNotification FWMessageCastFromNull() {
    return Message(FWCodeCastFromNull, "Illegal cast from null value");
}

FWNotification FWMessageBadCast(const std::string& typeName) {
    return Message(FWCodeBadCast, FWFormatMessage("Cannot cast to %s", typeName));
}

FWNotification FWMessageBadMember(const std::string& member, const std::string& className) {
    return Message(FWCodeBadMember, FWFormatMessage("%s is not a member of %s", member, className));
}

FWNotification FWMessageOperationDenied(const std::string& operation, const std::string& reason) {
    return Message(FWCodeOperationDenied, FWFormatMessage("%s denied (%s)", operation, reason));
}

FWNotification FWMessageOperationNotAvailable(const std::string& operation) {
    return Message(FWCodeOperationNotAvailable, FWFormatMessage("Operation %s not available", operation));
}

FWNotification FWMessageCantPost(const std::string& messages) {
    return Message(FWCodeCantPost, FWFormatMessage("Cannot save invalid object (%s)", messages));
}

FWNotification FWMessageCantControlService(const std::string& operation, const std::string& reason) {
    return Message(FWCodeCantControlService, FWFormatMessage("Cannot %s service (%s)", operation, reason));
}

FWNotification FWMessageSocketError(const std::string& operation, const std::string& reason) {
    // Unlike the other builders, the operation leads in parentheses: operation "send" and reason
    // "reset" give "(send) reset".
    return Message(FWCodeSocketError, FWFormatMessage("(%s) %s", operation, reason));
}

FWNotification FWMessageProtocolError(const std::string& description) {
    return Message(FWCodeProtocolError, FWFormatMessage("protocol error: %s", description));
}

FWNotification FWMessageCantOpen(const std::string& path, const std::string& mode,
                                 const std::string& reason) {
    return Message(FWCodeCantOpen, FWFormatMessage("Cannot open file %s mode=%s (%s)", path, mode, reason));
}

FWNotification FWMessageOperationFailed(const std::string& operation, const std::string& reason) {
    return Message(FWCodeOperationFailed, FWFormatMessage("%s operation failed (%s)", operation, reason));
}

FWNotification FWMessageSizeExceeded(const std::string& what) {
    return Message(FWCodeSizeExceeded, FWFormatMessage("Size exceeded (%s)", what));
}

FWNotification FWMessageUnhandledException(const std::string& description) {
    return Message(FWCodeUnhandledException, FWFormatMessage("Unhandled exception (%s)", description));
}

FWNotification FWMessageObjectRequired(const std::string& name) {
    return Message(FWCodeObjectRequired, FWFormatMessage("%s required", name));
}

FWNotification FWMessageValueOutOfRange(const std::string& member, const std::string& value) {
    return Message(FWCodeValueOutOfRange, FWFormatMessage("%s may not take a value of %s", member, value));
}

FWNotification FWMessageValueRequired(const std::string& name) {
    return Message(FWCodeValueRequired, FWFormatMessage("%s must not be empty", name));
}

void FWRaise(const std::string& file, int line, const FWNotification& notification) {
    using Thrower = void (*)(const std::string&, int, const FWNotification&);
    // Indexed by code - 10000, in the order of the code table.
    static const Thrower throwers[] = {
        Throw<FWEInternal>,
        Throw<FWECastFromNull>,
        Throw<FWEBadCast>,
        Throw<FWEBadMember>,
        Throw<FWEOperationAborted>,
        Throw<FWEOperationDenied>,
        Throw<FWEOperationNotAvailable>,
        Throw<FWECantPost>,
        Throw<FWEXMLParserError>,
        Throw<FWECantControlService>,
        Throw<FWESocketError>,
        Throw<FWEProtocolError>,
        Throw<FWECantOpen>,
        Throw<FWEOperationFailed>,
        Throw<FWESizeExceeded>,
        Throw<FWEUnhandledException>,
        Throw<FWESystemException>,
        Throw<FWEObjectRequired>,
        Throw<FWETooManyObjects>,
        Throw<FWEValueNotUnique>,
        Throw<FWEValueOutOfRange>,
        Throw<FWEValueRequired>,
    };
    // Checks only the count: the entries must also follow the enum's order, or a code raises
    // another code's class.
    static_assert(sizeof(throwers) / sizeof(throwers[0]) == FWCodeValueRequired - FWCodeInternal + 1,
                  "one class per framework code");
    const int code = notification.GetCode();
    // Code 10012 indexes entry 12, Throw<FWECantOpen>; codes such as 0 or 10022 skip the table.
    if (code >= FWCodeInternal && code <= FWCodeValueRequired) {
        throwers[code - FWCodeInternal](file, line, notification);
    }
    // Reached only for codes outside the table, since every thrower throws before returning here.
    throw FWException(file, line, notification);
}
