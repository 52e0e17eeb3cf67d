#pragma once
// The files compiled into the program (translations, images), served under
// ":/" by Qt's resource system.

namespace larkeno::app {

// Makes the embedded files available. They live in a static library, whose
// resource object only stays linked when something names it; call this before
// the first ":/" path is opened. Cheap and safe to call again.
void register_embedded_resources();

}  // namespace larkeno::app
