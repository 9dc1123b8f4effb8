/*
 * Warming up fonts does no work here; impl_ starts null.
 */
#include "ui/font_warmup.hpp"

namespace norvane::ui {

struct FontWarmup::Impl {};

FontWarmup::FontWarmup() : impl_(nullptr) {}

FontWarmup::~FontWarmup() = default;

}  // namespace norvane::ui
