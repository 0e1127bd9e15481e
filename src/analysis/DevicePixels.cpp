#include "analysis/DevicePixels.h"

#include <cmath>
#include <cstring>

namespace
{
// The software renderer keeps its state stack to itself; naming the member through a class derived
// from it reads the current state without changing anything of the renderer.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::RenderingHelpers::SoftwareRendererSavedState& of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        return *(renderer.*(&RendererState::stack));
    }
};
} // namespace

std::optional<DevicePixels> DevicePixels::of (juce::Graphics& g, float pictureScale)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || pictureScale <= 0.0f)
        return {};

    auto& state = RendererState::of (*renderer);
    if (! state.image.isValid() || state.image.getFormat() != juce::Image::ARGB || state.clip == nullptr
        || state.fillType.colour.getAlpha() != 0xff)
        return {};

    // The picture's pixels to the device: the framework copies on whole pixels when this is a
    // translation to within 0.002, and rounds the offset the same way as here.
    const auto t = juce::AffineTransform::scale (1.0f / pictureScale).followedBy (state.transform.getTransform());
    constexpr float tolerance = 0.002f;
    if (std::abs (t.mat01) >= tolerance || std::abs (t.mat10) >= tolerance
        || std::abs (t.mat00 - 1.0f) >= tolerance || std::abs (t.mat11 - 1.0f) >= tolerance)
        return {};

    DevicePixels pixels;
    pixels.target = state.image;
    pixels.origin = { ((int) (t.getTranslationX() * 256.0f) + 128) >> 8, ((int) (t.getTranslationY() * 256.0f) + 128) >> 8 };
    pixels.clip = state.clip->getClipBounds().getIntersection (state.image.getBounds());
    return pixels;
}

void DevicePixels::copy (const juce::Image& picture) const
{
    jassert (picture.getFormat() == juce::Image::ARGB);
    const auto area = clip.getIntersection (picture.getBounds() + origin);
    if (area.isEmpty())
        return;

    const juce::Image::BitmapData from (picture, area.getX() - origin.x, area.getY() - origin.y, area.getWidth(), area.getHeight());
    auto into = target; // the same pixels
    juce::Image::BitmapData to (into, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) area.getWidth() * 4);
}
