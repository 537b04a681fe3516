// Model names that select behaviour. Only the first 8 characters of g_system.model_name take
// part in a comparison.
#pragma once

// True when the running device's model name is `name`.
bool is_model(const char *name);

// The eight dual-sensor models: both channels in one 1280x960 (or 1280x720) frame.
bool is_dual_sensor_model();
