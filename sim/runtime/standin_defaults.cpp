// A default definition of every entry point: the stand-in exports all of
// them, and those it does not simulate answer "unsupported" (or a zero
// value) instead of failing to load. The simulated ones, defined in the
// other files, take precedence over these weak definitions.

#include "sim/runtime/standin.h"

using namespace KST::Sim;

namespace {
template <typename T>
T ZeroValue() {
    return T{};
}
}  // namespace

extern "C" {

#define CT_UNSUPPORTED_TEXT(name) #name " is not supported by the simulated runtime"
#define CT_DEFAULT_RESULT(ret, name, params, args) \
    __attribute__((weak)) ret name params { return SetLastError(kstError_Unsupported, CT_UNSUPPORTED_TEXT(name)); }
#define CT_DEFAULT_ZERO(ret, name, params, args) \
    __attribute__((weak)) ret name params { return ZeroValue<ret>(); }
#define CT_DEFAULT_NONE(ret, name, params, args) \
    __attribute__((weak)) ret name params {}
#define CT_DEFAULT_OWN(ret, name, params, args)  // defined by the stand-in itself
#define CT_DEFAULT(answer, ret, name, params, args) CT_DEFAULT_##answer(ret, name, params, args)

KST_ENTRY_POINTS(CT_DEFAULT)

}  // extern "C"
