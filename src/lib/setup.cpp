#include "lib/app.h"

namespace keslo {

void setup(App& /*app*/) {}

}  // namespace keslo
