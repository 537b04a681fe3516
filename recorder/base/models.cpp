/*
 * Sorts the running device into behaviour groups by comparing g_system.model_name with fixed name
 * tables. The group tests walk their tables through is_one_of and is_model, so their answers rest
 * on the name that check_version stores; while that name is still all zero they give false. A
 * model may sit in several tables, as KX-Q117J does in two.
 */
#include "recorder/base/models.h"

#include <cstring>

#include "recorder/base/system.h"

namespace {

constexpr const char *kDual960Models[] = {"QWR-6350", "TQ-Q112U", "ZR-ORBIT", "PZ-Q114J",
                                          "KX-Q113U"};
constexpr const char *kDual720Models[] = {"PZ-Q115R", "KX-Q117J"};
constexpr const char *kSetup43Models[] = {"KX-Q117J", "KX-Q116J"};
constexpr const char *kLimitedVideoModels[] = {"KX-Q107R", "KX-Q111T"};
constexpr const char *kPzModels[] = {"PZ-Q115R", "PZ-Q114J"};

template <size_t N>
bool is_one_of(const char *const (&names)[N]) {
    for (const char *name : names) {
        if (is_model(name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_model(const char *name) {
    return std::strncmp(g_system.model_name, name, kModelNameChars) == 0;
}

bool is_dual_960_model() {
    return is_one_of(kDual960Models);
}

bool is_dual_720_model() {
    return is_one_of(kDual720Models);
}

bool is_setup_43_model() {
    return is_one_of(kSetup43Models);
}

bool is_limited_video_model() {
    return is_one_of(kLimitedVideoModels);
}

bool is_pz_model() {
    return is_one_of(kPzModels);
}

// KX-Q116J is in neither size table, so it is tested by name: 5 + 2 + 1 models.
bool is_dual_sensor_model() {
    return is_dual_960_model() || is_dual_720_model() || is_model("KX-Q116J");
}
