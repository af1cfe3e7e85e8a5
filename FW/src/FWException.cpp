#include "FWException.h"

#include "FWStringUtils.h"

namespace {

// A name, or an operation that names a file, comes as Arg(FWEscapeControlChars(name)): it stays on
// the line of the text it enters.
const char* Arg(const std::string& text) {
    return text.empty() ? "<unset>" : text.c_str();
}

FWNotification Message(int code, const std::string& text) {
    return FWNotification(text, code, FWNotificationSeverity::Info);
}

template <class E>
[[noreturn]] void Throw(const std::string& file, int line, const FWNotification& notification) {
    throw E(file, line, notification);
}

}  // namespace

std::string FWLocation(const std::string& file, int line) {
    return file + ":" + std::to_string(line);
}

FWNotification FWMessageInternal(const std::string& location) {
    return Message(FWCodeInternal, FWFormat("internal consistency error (%s)", Arg(location)));
}

FWNotification FWMessageCastFromNull() {
    return Message(FWCodeCastFromNull, "Illegal cast from null value");
}

FWNotification FWMessageBadCast(const std::string& typeName) {
    return Message(FWCodeBadCast, FWFormat("Cannot cast to %s", Arg(typeName)));
}

FWNotification FWMessageBadMember(const std::string& member, const std::string& className) {
    return Message(FWCodeBadMember, FWFormat("%s is not a member of %s", Arg(member), Arg(className)));
}

FWNotification FWMessageOperationDenied(const std::string& operation, const std::string& reason) {
    return Message(FWCodeOperationDenied,
                   FWFormat("%s denied (%s)", Arg(FWEscapeControlChars(operation)), Arg(reason)));
}

FWNotification FWMessageOperationNotAvailable(const std::string& operation) {
    return Message(FWCodeOperationNotAvailable, FWFormat("Operation %s not available", Arg(operation)));
}

FWNotification FWMessageCantPost(const std::string& messages) {
    return Message(FWCodeCantPost, FWFormat("Cannot save invalid object (%s)", Arg(messages)));
}

FWNotification FWMessageCantControlService(const std::string& operation, const std::string& reason) {
    return Message(FWCodeCantControlService, FWFormat("Cannot %s service (%s)", Arg(operation), Arg(reason)));
}

FWNotification FWMessageSocketError(const std::string& operation, const std::string& reason) {
    return Message(FWCodeSocketError, FWFormat("(%s) %s", Arg(operation), Arg(reason)));
}

FWNotification FWMessageProtocolError(const std::string& description) {
    return Message(FWCodeProtocolError, FWFormat("protocol error: %s", Arg(description)));
}

FWNotification FWMessageCantOpen(const std::string& path, const std::string& mode,
                                 const std::string& reason) {
    return Message(FWCodeCantOpen, FWFormat("Cannot open file %s mode=%s (%s)",
                                            Arg(FWEscapeControlChars(path)), Arg(mode), Arg(reason)));
}

FWNotification FWMessageOperationFailed(const std::string& operation, const std::string& reason) {
    return Message(FWCodeOperationFailed,
                   FWFormat("%s operation failed (%s)", Arg(FWEscapeControlChars(operation)), Arg(reason)));
}

FWNotification FWMessageSizeExceeded(const std::string& what) {
    return Message(FWCodeSizeExceeded, FWFormat("Size exceeded (%s)", Arg(FWEscapeControlChars(what))));
}

FWNotification FWMessageUnhandledException(const std::string& description) {
    return Message(FWCodeUnhandledException, FWFormat("Unhandled exception (%s)", Arg(description)));
}

FWNotification FWMessageObjectRequired(const std::string& name) {
    return Message(FWCodeObjectRequired, FWFormat("%s required", Arg(name)));
}

FWNotification FWMessageValueOutOfRange(const std::string& member, const std::string& value) {
    return Message(FWCodeValueOutOfRange, FWFormat("%s may not take a value of %s", Arg(member), Arg(value)));
}

FWNotification FWMessageValueRequired(const std::string& name) {
    return Message(FWCodeValueRequired, FWFormat("%s must not be empty", Arg(name)));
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
    static_assert(sizeof(throwers) / sizeof(throwers[0]) == FWCodeValueRequired - FWCodeInternal + 1,
                  "one class per framework code");
    const int code = notification.GetCode();
    if (code >= FWCodeInternal && code <= FWCodeValueRequired) {
        throwers[code - FWCodeInternal](file, line, notification);
    }
    throw FWException(file, line, notification);
}
