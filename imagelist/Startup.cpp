#include "Startup.h"

namespace tessaro {

void RegisterStartupGraphicClasses() {
  // The PNG codec registers its class here once it is built in.
}

}  // namespace tessaro
