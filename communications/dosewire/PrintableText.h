#pragma once

#include <string>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// Outside text (a server's, a file's) for a console: every control character but
// tab, line feed and carriage return is dropped (C0, DEL, and C1 as UTF-8), so that
// escape sequences in the text cannot drive the terminal. Other bytes stay.
DOSEWIRE_API std::string printableText(const std::string& text);

}  // namespace Tavri
