#include "lib/app.h"

namespace keslo {

void register_commands(Dispatcher& /*dispatcher*/, App& /*app*/) {}

}  // namespace keslo
