/*
 * Runs one prompt at a time over the whole area of its parent and hands the answer to a callback.
 * The constructor builds a fixed tree once, a card with title, message, field, content and
 * buttons, and show() then swaps the texts, visibility and callback and lays the tree out again.
 * The painters and the message measurer read `options` at the time they run, so it has to be
 * filled before layout. Buttons, return and escape, a press beside the card and a replacing prompt
 * all end in close(), which clears the state before it runs the callback.
 */
#include "ui_toolkit/prompts/Modal.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"

namespace klomui
{
namespace
{
    constexpr int cardWidth = 400;
    constexpr int buttonWidth = 112;
    constexpr int rowHeight = 28;
    constexpr int messageHeight = 40;

    // Setting the property again replaces the earlier role, which show() relies on when it
    // recolours the confirm button for each prompt.
    void setRole (juce::Component& component, Role role)
    {
        component.getProperties().set (detail::id::role, (int)role);
    }

    // Ctrl and command are both asked because JUCE treats them as one key on Windows and Linux but
    // as two on macOS.
    bool anyModifier (const juce::ModifierKeys& mods)
    {
        return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    }
} // namespace

Modal::Modal()
{
    using detail::id::flush;
    using detail::id::gapSlot;
    using detail::id::isRow;
    using detail::id::stack;

    align (column (*this), 1, 1);
    getProperties().set (stack, true);
    painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // The cast selects the 0 to 255 overload of withAlpha: 0xF2 is 242 of 255, so about 5
        // percent of the editor shows through.
        g.setColour (tone (0).withAlpha ((juce::uint8)0xF2));
        g.fillRect (area);
    };

    align (column (card), 0, 1);
    card.getProperties().set (gapSlot, 3);
    card.getProperties().set (flush, true);
    // The card lets presses through while its children still take them, so a press on a bare part
    // of the card arrives at the modal's own mouseDown, which checks for it.
    card.setInterceptsMouseClicks (false, true);
    card.painter = [this] (juce::Graphics& g, juce::Rectangle<int>)
    {
        if (!textField.isVisible())
            return;

        // The field is a child of the card, so its bounds are already in the coordinates this
        // painter draws in.
        const auto field = textField.getBounds();
        g.setColour (tone (8));
        g.fillRect (field.getX(), field.getBottom() - 1, field.getWidth(), 1);
    };
    place (*this, card).width (Size::fixed (cardWidth)).height (Size::natural());

    titleStrip.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setFont (font (Text::title, true).withExtraKerningFactor (0.06f));
        g.setColour (tone (6));
        g.drawText (options.title.toUpperCase(), area, juce::Justification::centred, false);
    };
    place (card, titleStrip).width (Size::fill()).height (Size::fixed (24));

    messageStrip.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto laidOut = wrappedLayout (options.message, font (Text::body, false), tone (7), (float)area.getWidth(),
                                            juce::Justification::centredTop);
        // Clipping keeps a text taller than the strip off its neighbours; the saved state restores
        // the clip region on return.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area);
        laidOut.draw (g, area.toFloat());
    };
    // At least two lines high; a longer message (a whole path, a report's
    // instructions) grows the card rather than losing its end.
    messageStrip.measurer = [this] (SizeHint hint)
    {
        // Without a width hint the text is measured at the card's full width. Font and width must
        // match what the painter uses, or the height would not fit the drawn lines: a text
        // wrapping to 60 px makes the strip 60 high, one of 18 px still gets 40.
        const auto width = hint.width > 0 ? hint.width : cardWidth;
        return juce::Point<int> (
            width, std::max (messageHeight, wrappedHeight (options.message, font (Text::body, false), (float)width)));
    };
    place (card, messageStrip).width (Size::fill()).height (Size::natural());

    textField.setFont (font (Text::body, false));
    textField.setJustification (juce::Justification::centred);
    textField.setIndents (8, 0);
    textField.setBorder ({});
    textField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    textField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    textField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    textField.setColour (juce::TextEditor::textColourId, tone (6));
    // A focused text editor handles return and escape itself, so they are wired here as well as in
    // keyPressed, which serves prompts without a field.
    textField.onReturnKey = [this] { close (true); };
    textField.onEscapeKey = [this] { close (false); };
    textField.onTextChange = [this]
    {
        if (options.onTextChange)
            options.onTextChange (textField.getText());
    };
    place (card, textField).width (Size::fixed (280)).height (Size::fixed (rowHeight));
    textField.setVisible (false);

    align (column (contentHolder), 0, 1);
    contentHolder.getProperties().set (gapSlot, 1);
    contentHolder.getProperties().set (flush, true);
    place (card, contentHolder).width (Size::fill()).height (Size::natural());
    contentHolder.setVisible (false);

    buttonRow.getProperties().set (detail::id::frame, true);
    buttonRow.getProperties().set (isRow, true);
    align ({&buttonRow}, 1, 1);
    buttonRow.getProperties().set (gapSlot, 3);
    buttonRow.getProperties().set (flush, true);
    setRole (cancelButton, Role::outlined);
    setRole (confirmButton, Role::inverse);
    cancelButton.onClick = [this] { close (false); };
    confirmButton.onClick = [this] { close (true); };
    place (buttonRow, cancelButton).width (Size::fixed (buttonWidth)).height (Size::fixed (rowHeight));
    place (buttonRow, confirmButton).width (Size::fixed (buttonWidth)).height (Size::fixed (rowHeight));
    place (card, buttonRow).width (Size::fill()).height (Size::fixed (rowHeight));

    // Lets show() give the keyboard to the modal itself when the prompt has no field.
    setWantsKeyboardFocus (true);
    setVisible (false);
}

Modal::~Modal()
{
    // The content may belong to someone else too: let go of it before the
    // holder that shows it goes away.
    releaseContent();
}

// Takes the content out of the holder before dropping this reference; if another owner keeps the
// component alive, it would otherwise remain a child here. Does nothing when there is no content,
// so the destructor can call it after close() has done so.
void Modal::releaseContent()
{
    if (options.content != nullptr)
        contentHolder.removeChildComponent (options.content.get());

    options.content.reset();
}

void Modal::show (ModalOptions newOptions, std::function<void (bool, juce::String)> callback)
{
    // The open prompt is answered first, while its callback and content are still in place; the
    // assignments below overwrite them.
    if (isVisible())
        close (false);

    // Content still held here would stay a child of the holder once the pointer is replaced below.
    if (options.content != nullptr)
        contentHolder.removeChildComponent (options.content.get());

    options.title = std::move (newOptions.title);
    options.message = std::move (newOptions.message);
    options.confirmText = std::move (newOptions.confirmText);
    options.cancelText = std::move (newOptions.cancelText);
    options.initialText = std::move (newOptions.initialText);
    options.placeholder = std::move (newOptions.placeholder);
    options.content = std::move (newOptions.content);
    options.onTextChange = std::move (newOptions.onTextChange);
    options.withTextField = newOptions.withTextField;
    options.danger = newOptions.danger;
    onResult = std::move (callback);

    if (options.content != nullptr)
        place (contentHolder, *options.content).width (Size::fill()).height (Size::natural());

    contentHolder.setVisible (options.content != nullptr);

    confirmButton.setButtonText (options.confirmText);
    // Set for both cases, since the button still carries the role of the previous prompt.
    setRole (confirmButton, options.danger ? Role::alert : Role::inverse);
    cancelButton.setButtonText (options.cancelText);
    cancelButton.setVisible (options.cancelText.isNotEmpty());

    textField.setVisible (options.withTextField);
    // The new onTextChange is already installed; without suppressing the notification it would be
    // called for the initial text, which is no edit by the user.
    textField.setText (options.initialText, juce::dontSendNotification);
    textField.setTextToShowWhenEmpty (options.placeholder, tone (8));

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    // Comes to the front without taking the focus, which is assigned below to either the field or
    // the modal.
    toFront (false);
    setVisible (true);
    // Runs after the bounds, texts and visibility are set, because the message height and the
    // children shown depend on them.
    layout (*this);
    repaint();

    if (options.withTextField)
    {
        // JUCE gives the focus only to a component that is showing, so this waits until after
        // setVisible. With all text selected, typing replaces the initial text.
        textField.grabKeyboardFocus();
        textField.selectAll();
    }
    else
    {
        grabKeyboardFocus();
    }

    if (onVisibilityChanged)
        onVisibilityChanged();
}

void Modal::close (bool confirmed)
{
    if (!isVisible())
        return;

    // Hiding first makes a nested close() return at the check above, so the prompt is not answered
    // twice.
    setVisible (false);
    // The callback may call show(), which writes onResult, the field and the options. Callback and
    // text are therefore moved into locals and the old state is cleared before it runs. A
    // moved-from std::function has no guaranteed value, hence the explicit null.
    auto callback = std::move (onResult);
    onResult = nullptr;
    const auto text = textField.getText();
    releaseContent();
    options.onTextChange = nullptr;

    // Reported before the answer, so when the callback opens the next prompt, observers see the
    // hiding before the new showing.
    if (onVisibilityChanged)
        onVisibilityChanged();

    if (callback)
        callback (confirmed, text);
}

void Modal::mouseDown (const juce::MouseEvent& event)
{
    // Both sides are in the modal's coordinates. A press within the card leaves the prompt open;
    // one on the veil around it counts as cancel.
    if (card.getBounds().contains (event.getEventRelativeTo (this).getPosition()))
        return;

    close (false);
}

bool Modal::keyPressed (const juce::KeyPress& key)
{
    if (!anyModifier (key.getModifiers()))
    {
        if (key.getKeyCode() == juce::KeyPress::returnKey)
            close (true);
        else if (key.getKeyCode() == juce::KeyPress::escapeKey)
            close (false);
    }

    // Every key is reported as used, including those with modifiers that give no answer, so key
    // presses do not travel on to the parents behind the prompt.
    return true;
}

void Modal::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

Modal* findModal (juce::Component& component)
{
    if (auto* modal = dynamic_cast<Modal*> (&component))
        return modal;

    for (auto* child : component.getChildren())
        if (auto* found = findModal (*child))
            return found;

    return nullptr;
}

void confirm (juce::Component& component, const juce::String& title, const juce::String& message,
              const juce::String& confirmText, std::function<void()> onConfirm, bool danger)
{
    auto* modal = findModal (*component.getTopLevelComponent());

    if (modal == nullptr)
        return;

    // cancelText keeps its default, so the cancel button is shown.
    ModalOptions options;
    options.title = title;
    options.message = message;
    options.confirmText = confirmText;
    options.danger = danger;

    modal->show (std::move (options),
                 [onConfirm = std::move (onConfirm)] (bool confirmed, juce::String)
                 {
                     // A cancelled or replaced prompt arrives here with false and ends without a
                     // call; an empty onConfirm is skipped.
                     if (confirmed && onConfirm)
                         onConfirm();
                 });
}

void showModalNotice (juce::Component& component, const juce::String& title, const juce::String& message)
{
    if (auto* modal = findModal (*component.getTopLevelComponent()))
    {
        ModalOptions options;
        options.title = title;
        options.message = message;
        // Empty text makes show() hide the cancel button. Escape or a press on the veil still
        // closes the notice, and the empty callback treats every answer alike.
        options.cancelText = {};
        modal->show (std::move (options), [] (bool, juce::String) {});
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message, "OK", &component);
}
} // namespace klomui
