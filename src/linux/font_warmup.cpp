#include "ui/font_warmup.hpp"

#include <fontconfig/fontconfig.h>

#include <thread>
namespace norvane::ui {

struct FontWarmup::Impl {
    std::thread reader;
};

FontWarmup::FontWarmup() : impl_(new Impl) {
    // FcInit loads the default configuration once per process; Qt's own call later finds it loaded.
    impl_->reader = std::thread([] { FcInit(); });
}

FontWarmup::~FontWarmup() {
    impl_->reader.join();
    delete impl_;
}

}  // namespace norvane::ui
