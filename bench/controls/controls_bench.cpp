// A full repaint of DriveReplay's main window into a canvas (the skin, the four sliders and the
// four speed pictures, each painted by its control into its own canvas and copied into place, as
// the windows do) next to a plain copy of a canvas of the same size. Prints the repaint's time
// and its ratio to the plain copy; the aim is under 2 ms at 919 x 718.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "desktop/player/main_layout.h"
#include "desktop/resources/artwork/artwork.h"
#include "desktop/ui/controls/picture_model.h"
#include "desktop/ui/controls/slider_model.h"

namespace {

using player::SliderPlacement;

// Hands the controls DriveReplay's own artwork by bitmap id, so the models are set up through the
// BitmapSource interface.
class ArtworkBitmaps final : public ui::BitmapSource {
  public:
    desktop::Canvas load(int id) const override {
        return artwork::DrawArtwork(artwork::Program::DriveReplay, id);
    }
};

// Four bytes a pixel; at 919 x 718 that is 2,639,368 bytes. Both benchmarks count this once an
// iteration, which lets main compare their rates directly.
constexpr int64_t kWindowBytes = int64_t{player::kMainWidth} * player::kMainHeight * 4;

// A control painted into its own canvas, as its window does, then copied into the window.
template <class Model>
struct Placed {
    // Held by pointer so that a Placed can be moved into a vector, and moved again when the vector
    // grows, while the model keeps its address.
    std::unique_ptr<Model> model = std::make_unique<Model>();
    desktop::Rect rect;
    desktop::Canvas canvas;
};

// Everything costly to prepare (loading the skin, setting up the models, allocating their
// canvases) happens once in the constructor, so that repaint does only painting and copying.
struct MainWindow {
    MainWindow() {
        skin = bitmaps.load(ui::kMainSkinBitmap);
        for (const SliderPlacement &p :
             {player::kProgressSlider, player::kSharpnessSlider, player::kBrightnessSlider}) {
            Placed<ui::SliderModel> slider;
            slider.rect = p.rect;
            slider.canvas = desktop::Canvas(p.rect.width, p.rect.height);
            slider.model->SetSkin(bitmaps, p.channel_bitmap, player::kSliderThumbWidth,
                                  player::kSliderThumbHeight);
            slider.model->EnableSlider(true);
            // The range comes first because the selection and the position are computed from
            // range_max. The seek slider ends up at 100000 of 300000, and the others at 10 / 3 =
            // 3, so each thumb stands away from the ends.
            slider.model->SetRangeTo(p.kind == ui::kSliderSeek ? 300000 : 10);
            slider.model->SetSelectionTo(slider.model->range_max);
            slider.model->SetPosTo(slider.model->range_max / 3);
            if (p.kind == ui::kSliderSeek) {
                slider.model->SetMarkerTo(150000);
            }
            sliders.push_back(std::move(slider));
        }
        // Digit i shows image i + 1, so the digits differ from one another and none shows image 0.
        for (size_t i = 0; i < player::kSpeedDigitRects.size(); ++i) {
            add_picture(ui::kSpeedDigitBitmap, player::kDigitImages, player::kSpeedDigitRects[i],
                        static_cast<int>(i) + 1);
        }
        add_picture(ui::kSpeedUnitBitmap, player::kUnitImages, player::kSpeedUnitRect, 0);
    }

    void add_picture(int bitmap, int count, desktop::Rect rect, int index) {
        Placed<ui::PictureModel> picture;
        picture.rect = rect;
        picture.canvas = desktop::Canvas(rect.width, rect.height);
        picture.model->SetImage(bitmaps, bitmap, count, rect.width, rect.height);
        picture.model->SetIndex(index);
        pictures.push_back(std::move(picture));
    }

    template <class Control>
    void paint_into(desktop::Canvas &window, Control &control) {
        // Clears what the previous repaint left, so any pixel the model does not paint comes out
        // black. The model paints in its own canvas from (0, 0); only the copy below applies the
        // control's place in the window.
        control.canvas.fill(desktop::kBlack);
        control.model->Paint(control.canvas);
        ui::BlitOpaque(window, control.canvas, control.canvas.bounds(),
                       {control.rect.x, control.rect.y});
    }

    void repaint(desktop::Canvas &window) {
        // The skin has to go first: it is copied opaquely from the window's corner and would cover
        // controls painted before it.
        ui::BlitOpaque(window, skin, skin.bounds(), {0, 0});
        for (auto &slider : sliders) {
            paint_into(window, slider);
        }
        for (auto &picture : pictures) {
            paint_into(window, picture);
        }
    }

    // Declared first, so it is destroyed last, after the models that were set up from it.
    ArtworkBitmaps bitmaps;
    desktop::Canvas skin;
    std::vector<Placed<ui::SliderModel>> sliders;
    std::vector<Placed<ui::PictureModel>> pictures;
};

void BM_MainWindowRepaint(benchmark::State &state) {
    MainWindow main_window;
    desktop::Canvas window(player::kMainWidth, player::kMainHeight);
    for (auto _ : state) {
        main_window.repaint(window);
        benchmark::DoNotOptimize(window.data());
    }
    state.SetBytesProcessed(state.iterations() * kWindowBytes);
}

void BM_PlainCanvasCopy(benchmark::State &state) {
    // The skin is drawn once, outside the loop, so each iteration times nothing but the copy.
    const desktop::Canvas source =
        artwork::DrawArtwork(artwork::Program::DriveReplay, ui::kMainSkinBitmap);
    desktop::Canvas window(player::kMainWidth, player::kMainHeight);
    for (auto _ : state) {
        window.blit(source, source.bounds(), window.bounds());
        benchmark::DoNotOptimize(window.data());
    }
    state.SetBytesProcessed(state.iterations() * kWindowBytes);
}

// Neither benchmark uses real time or arguments, so both are reported under their bare names, the
// ones main looks up.
BENCHMARK(BM_MainWindowRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCanvasCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto repaint = reporter.rates.find("BM_MainWindowRepaint");
    const auto copy = reporter.rates.find("BM_PlainCanvasCopy");
    // A rate is missing when a filter left its benchmark out; nothing is printed then. The test
    // for a positive rate protects both divisions by the repaint's rate.
    if (repaint != reporter.rates.end() && copy != reporter.rates.end() && repaint->second > 0) {
        // Time is bytes over rate: 2,639,368 bytes at 2,639,368,000 a second is 1.000 ms. With
        // equal bytes an iteration, the copy's rate over the repaint's is the repaint's time over
        // the copy's, so 10 GB/s against 2 GB/s prints 5.00.
        std::printf("main window repaint %.3f ms (aim: under 2 ms), %.2f times a plain copy\n",
                    1000.0 * kWindowBytes / repaint->second, copy->second / repaint->second);
    }
    return 0;
}
