#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

// What the editor tests of both plug-ins share: running the message loop until
// something has happened, finding and driving controls as a user does, and
// reading and keeping pixels. Snapshots go to VANTOR_SNAPSHOT_DIR, which every
// target that includes this defines.
namespace vantor::test
{
// Lets the message loop run until the condition holds; false after a generous
// deadline against a hang.
template <typename Condition>
bool pumpUntil (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs the message loop until everything posted so far (a click, say) is handled.
inline void settleMessages()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    ASSERT_TRUE (pumpUntil ([&] { return done->load(); }));
}

// A click as the button handles it: posted, then handled only if enabled.
inline void click (juce::Button& button)
{
    button.triggerClick();
    settleMessages();
}

template <typename Type>
Type* childAt (juce::Component& parent, juce::Rectangle<int> bounds)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child))
            if (typed->getBounds() == bounds)
                return typed;
    return nullptr;
}

template <typename Type>
Type& at (juce::Component& parent, juce::Rectangle<int> bounds)
{
    if (auto* found = childAt<Type> (parent, bounds))
        return *found;
    throw std::runtime_error (("nothing of that kind at " + bounds.toString()).toStdString());
}

template <typename Type>
Type* findDescendant (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            return typed;
        if (auto* deeper = findDescendant<Type> (*child))
            return deeper;
    }
    return nullptr;
}

inline juce::Label& textBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::runtime_error ("slider without a text box");
}

// Types into a slider's text box as a user does, and commits.
inline void type (juce::Slider& slider, const juce::String& text)
{
    auto& box = textBox (slider);
    box.showEditor();
    auto* field = box.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->setText (text, juce::dontSendNotification);
    box.hideEditor (false);
}

// A left-button event on the target, pressed at downAt.
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downAt,
                                    bool dragged, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downAt, now, clicks, dragged };
}

// Presses, drags and releases, as a user moves a slider.
inline void drag (juce::Slider& slider, juce::Point<float> from, juce::Point<float> to)
{
    slider.mouseDown (mouseEvent (slider, from, from, false));
    slider.mouseDrag (mouseEvent (slider, to, from, true));
    slider.mouseUp (mouseEvent (slider, to, from, true));
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

inline int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour) ? 1 : 0;
    return count;
}

// Keeps the image in the build tree, for a look at what a test saw.
inline void writePng (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File (VANTOR_SNAPSHOT_DIR).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace vantor::test
