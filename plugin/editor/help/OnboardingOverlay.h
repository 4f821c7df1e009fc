#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The card of a help step: title, text, optional app codes and store badges,
    an optional note under a Wi-Fi icon, the step counter and the Skip and Next
    buttons. */
class OnboardingTooltip : public juce::Component
{
public:
    OnboardingTooltip();

    std::function<void()> onNext;
    std::function<void()> onSkip;

    juce::String title, body, note, counter;
    juce::Image codeA, codeB, badgeA, badgeB;
    bool showsImages = false;
    bool nextVisible = true;
    bool skipVisible = true;
    juce::TextButton nextButton{"Next"};
    juce::TextButton skipButton{"Skip"};

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Least card height: 200, or with images 400 (no note) or 450 (with one). */
    static int heightFor (bool showsImages, const juce::String& note);

    /** Where a card's parts go, top down: the title and the text wrapped to the
        card's width, the pictures, the note beside its icon, and under them all
        the row of the counter and the Skip and Next buttons. */
    struct Layout
    {
        juce::Rectangle<int> title, codes, badges, body, noteIcon, note, buttonRow;
        /** What holds all of it: at least heightFor's. */
        int height = 0;
    };

    static Layout layoutFor (const juce::String& title, const juce::String& body, const juce::String& note,
                             bool showsImages);
    /** The layout of this card's texts. */
    Layout layout() const { return layoutFor (title, body, note, showsImages); }

    /** The glyphs of a card text in its area, as painted: from the area's top,
        wrapped to its width. */
    static juce::GlyphArrangement arrange (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area);
    static juce::Font titleFont();
    static juce::Font bodyFont();

    static constexpr int width = 400;
    static constexpr int margin = 16;
    static constexpr int buttonRowHeight = 32;
};

/** A veil over the whole editor with one target area left open and outlined,
    and a card beside it that walks through a list of steps. A step may wait
    for something the user does (a click on the roll button, a condition) and
    then advances by itself. Clicks inside the target of an interactive or
    pass-through step reach the editor below; everything else is taken.
    Message thread only. */
class OnboardingOverlay : public juce::Component, private juce::Timer, private juce::Button::Listener
{
public:
    /** The components and state the steps can point at or wait for. */
    struct Targets
    {
        juce::Component* inspector = nullptr;  // fixed target 1
        juce::Component* library = nullptr;    // fixed target 2
        juce::Button* rollButton = nullptr;    // fixed target 3, and what wait kind 2 listens to
        std::function<bool()> deviceConnected; // wait kind 1
    };

    struct Step
    {
        juce::String title, body;
        bool interactive = false;
        int fixedTarget = 0;
        int waitKind = 0;
        bool showsImages = false;
        juce::Rectangle<int> targetArea;
        juce::String buttonLabel;
        bool showSkip = false;
        std::function<juce::Array<juce::Component*>()> targetComponents;
        std::function<juce::Rectangle<int> (const juce::Component&)> targetBounds;
        std::function<bool()> condition;
        std::function<void()> onEnter;
        bool demoteWhenMet = false;
        bool passThrough = false;
        juce::String note;
    };

    explicit OnboardingOverlay (Targets targets);
    ~OnboardingOverlay() override;

    /** Replaces the steps and, when there is one, starts at the first. */
    void start (std::vector<Step> newSteps);

    /** Next, or a satisfied waiting step: the next step, or the end (onCompleted, then onClosed). */
    void advance();
    /** Skip: ends without completing (onClosed only). */
    void close();

    bool isActive() const { return active; }
    /** Whether the 100 ms watch of the current step runs. */
    bool isWatching() const { return isTimerRunning(); }
    int currentIndex() const { return index; }
    const std::vector<Step>& getSteps() const { return steps; }

    /** The current step's target area in overlay coordinates, computed now. */
    juce::Rectangle<int> computeTargetArea (const Step& step) const;

    /** One tick of the watch: follows the target and checks the step's condition. */
    void tick() { timerCallback(); }

    /** Where the card goes for a target area on an overlay of the given size. */
    static juce::Point<int> placeCard (juce::Rectangle<int> target, int overlayWidth, int overlayHeight,
                                       int cardHeight);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool hitTest (int x, int y) override;

    std::function<void()> onClosed;
    std::function<void()> onCompleted;
    bool listening = false;
    bool clicked = false;
    Targets targets;
    std::vector<Step> steps;
    int index = 0;
    bool active = false;
    bool metOnShow = false;
    OnboardingTooltip tooltip;

private:
    void enterStep();
    void showStep();
    void placeTooltip();
    bool stepSatisfied (const Step& step) const;
    void setListening (bool shouldListen);
    void finish (bool completed);
    bool validIndex() const { return index >= 0 && index < (int)steps.size(); }

    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    juce::Component::SafePointer<juce::Button> listenedButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnboardingOverlay)
};
