/*
 * Answers model questions by comparing g_system.model_name with fixed names; strncmp stops after
 * eight characters, so a longer name that begins with a listed one also matches.
 */
#include "recorder/models.h"

#include <cstring>

#include "recorder/system.h"

namespace {

constexpr size_t kNameChars = 8;

constexpr const char *kDualSensorModels[] = {
    "QWR-6350", "TQ-Q112U", "ZR-ORBIT", "PZ-Q115R", "KX-Q117J", "KX-Q116J", "PZ-Q114J", "KX-Q113U",
};

}  // namespace

bool is_model(const char *name) { return std::strncmp(g_system.model_name, name, kNameChars) == 0; }

bool is_dual_sensor_model() {
    for (const char *name : kDualSensorModels) {
        if (is_model(name)) {
            return true;
        }
    }
    return false;
}
