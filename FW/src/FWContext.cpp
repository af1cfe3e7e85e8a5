#include "FWContext.h"

#include "FWClass.h"
#include "FWException.h"
#include "FWStringUtils.h"

void FWRaiseObjectOfOtherClass(const std::string& operation, const FWObject& object,
                               const std::string& expectedClass) {
    FW_THROW(FWEOperationFailed, operation,
             FWFormatLine("an object of class %s outside every %s", std::string(object.GetClass()->GetName()),
                          expectedClass));
}
