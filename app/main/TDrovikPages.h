// The program's tab pages. Each page that another part of the program builds
// is made here; until it exists the window keeps the empty page.
#pragma once

#include "app/ui/TPageFactory.h"

class TDrovikPages final : public TPageFactory {
};
