/*
 * Builds and raises the error for a stored object found outside the class its reader expects.
 */
#include "FWContext.h"

#include "FWClass.h"
#include "FWException.h"
#include "FWStringUtils.h"

void FWRaiseObjectOfOtherClass(const std::string& operation, const FWObject& object,
                               const std::string& expectedClass, int line) {
    std::string text = FWFormatLine("an object of class %s outside every %s",
                                    std::string(object.GetClass()->GetName()), expectedClass);
    // A line of 0 means unknown, so the ", line N" part is left out.
    if (line > 0) {
        text += ", line " + std::to_string(line);
    }
    FW_THROW(FWEOperationFailed, operation, text);
}
