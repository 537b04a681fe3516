// Model names that select behaviour. Only the first 8 characters of g_system.model_name take
// part in a comparison.
#pragma once

#include <cstddef>

// Characters of a model name that take part in a comparison.
inline constexpr size_t kModelNameChars = 8;

// True when the running device's model name is `name`.
bool is_model(const char *name);

// The eight dual-sensor models: both channels in one 1280x960 (or 1280x720) frame.
bool is_dual_sensor_model();
// Dual-sensor models whose main capture port runs 1280x960 (mode 2).
bool is_dual_960_model();
// Dual-sensor models with a 1280x720 main picture (capture-port mode 3, wide routing).
bool is_dual_720_model();
// The two models whose board set-up takes command 43 instead of 40.
bool is_setup_43_model();
// Models whose settings video mode keeps only bits 0x0E.
bool is_limited_video_model();
// Models whose recordings take the extension "pz".
bool is_pz_model();
