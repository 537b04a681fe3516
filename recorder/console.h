// The recorder's console: every message the recorder prints goes through console_printf.
//
// Output goes to stdout unless a capture sink is installed; tests install one to read the
// exact lines. Any thread may print; the sink is called under the console's own lock, one
// call per console_printf, so messages of different threads never interleave inside a call.
#pragma once

#include <functional>
#include <string_view>

void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Replaces stdout with `sink` until it is cleared with an empty function.
using ConsoleSink = std::function<void(std::string_view text)>;
void console_set_sink(ConsoleSink sink);
