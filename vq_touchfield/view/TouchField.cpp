#include "vq_touchfield/view/TouchField.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/view/Pad.h"
#include "vq_touchfield/view/SimpleWidgets.h"
#include "vq_touchfield/view/TouchFieldGeometry.h"

#if !VQ_BRIDGE_BUILD
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/pacing/ComponentOverlay.h"
#endif

#include "ui_toolkit/TimeSource.h"

#include <algorithm>

namespace vq_touchfield
{
std::unique_ptr<WidgetComponent> TouchField::makeWidgetComponent (SystemicProcessor& processor,
                                                                  const juce::ValueTree& element, int pluginId,
                                                                  int widgetId)
{
    const auto type = element.getType();

    if (type == IDs::PAD)
        return std::make_unique<Pad> (processor, element, pluginId, widgetId);

    if (type == IDs::SVG_WIDGET)
        return std::make_unique<SVGWidget> (processor, element, pluginId, widgetId);

    if (type == IDs::PROGRESS)
        return std::make_unique<Progress> (processor, element, pluginId, widgetId);

    if (type == IDs::TEXT_WIDGET)
        return std::make_unique<Text> (processor, element, pluginId, widgetId);

    return nullptr;
}

TouchField::TouchField (SystemicProcessor& processorToUse, WidgetFactory factoryToUse)
    : vq_networking::TimerCallbackCaller (33)
    , processor (processorToUse)
    , factory (std::move (factoryToUse))
    , map (processorToUse.getSessionMap())
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    stage.setInterceptsMouseClicks (false, false);
    stage.setVisible (true);
    addAndMakeVisible (stage);

    // Listening through the session's own tree object follows its redirections.
    processor.getSessionMap().addListener (this);
    processor.addSessionEditListener (this);
}

TouchField::~TouchField()
{
#if !VQ_BRIDGE_BUILD
    // Gone now, whatever waits: the render thread must not draw it any more.
    attachPending = false;
    detachGLRendererAtOnce();
#endif
    processor.removeSessionEditListener (this);
    processor.getSessionMap().removeListener (this);
    stopTimerCallbacks();

    {
        const juce::SpinLock::ScopedLockType sl (renderListLock);
        renderWidgets.clear();
        shapeRecords.clear();
    }

    capturedWidgets.clear();
    stage.removeAllChildren();
    widgets.clear();
}

//==============================================================================
juce::Rectangle<float> TouchField::getVisibleRect() const
{
    return geometry::visibleRect ((float)getWidth(), (float)getHeight(), mapView, fitMode);
}

std::vector<WidgetComponent*> TouchField::getStageWidgets() const
{
    std::vector<WidgetComponent*> list;

    for (auto* child : stage.getChildren())
        if (auto* widget = dynamic_cast<WidgetComponent*> (child))
            list.push_back (widget);

    return list;
}

void TouchField::layoutWidgets()
{
    stage.setBounds (0, 0, getWidth(), getHeight());
    const auto visible = getVisibleRect();

    for (auto* widget : getStageWidgets())
    {
        widget->viewRect = visible;
        widget->applyLayout();
    }

    publishShapeRenderState();
}

void TouchField::setMapView (int newFitMode, juce::Rectangle<float> area)
{
    fitMode = newFitMode;
    mapView = area;

    if (!loaded)
        return;

    handOverVisibleRect();
    forgetPositions();
    layoutWidgets();
    repaint();
}

void TouchField::resized()
{
    labelArea = getLocalBounds();

    if (!getLocalBounds().isEmpty() && !loaded)
    {
        loaded = true;
        loadMap();
    }
    else
    {
        handOverVisibleRect();
        forgetPositions();
        layoutWidgets();
        repaint();
    }

    handOverVisibleRect();
}

juce::Point<float> TouchField::viewToMap (juce::Point<float> point) const
{
    const auto p = stage.getLocalPoint (this, point);
    const auto v = getVisibleRect();
    const auto sw = (float)stage.getWidth();
    const auto sh = (float)stage.getHeight();

    return {v.getX() + (sw != 0.0f ? p.x / sw : 0.0f) * v.getWidth(),
            v.getY() + (sh != 0.0f ? p.y / sh : 0.0f) * v.getHeight()};
}

juce::Point<float> TouchField::mapToView (juce::Point<float> point) const
{
    const auto v = getVisibleRect();
    const auto sw = (float)stage.getWidth();
    const auto sh = (float)stage.getHeight();
    const juce::Point<float> onStage (v.getWidth() > 0.0f ? (point.x - v.getX()) / v.getWidth() * sw : 0.0f,
                                      v.getHeight() > 0.0f ? (point.y - v.getY()) / v.getHeight() * sh : 0.0f);

    return getLocalPoint (&stage, onStage);
}

//==============================================================================
void TouchField::loadMap()
{
    if (!loaded)
        return;

    ++loadCount;

    // A finger held on a widget while the map reloads lifts from it first, so
    // its notes end instead of hanging in the sampler or the DAW.
    for (const auto& [touchId, list] : std::map<int, std::vector<WidgetComponent*>> (std::move (capturedWidgets)))
    {
        const auto last = lastPositions.find (touchId);
        const auto position = last != lastPositions.end() ? last->second : juce::Point<float>();

        for (auto* widget : list)
            widget->handleTouchUp (touchId, position, juce::Time::getCurrentTime());
    }

    // The renderer lets go of the old widgets before they go.
    capturedWidgets.clear();
    {
        const juce::SpinLock::ScopedLockType sl (renderListLock);
        renderWidgets.clear();
    }
    stage.removeAllChildren();
    widgets.clear();

    std::vector<const Widget*> kept;

    if (!shapes.has_value())
    {
        for (const auto& [key, model] : processor.getWidgets())
        {
            if (regionFilter.has_value())
            {
                juce::Rectangle<float> r ((float)(double)model->element.getProperty (IDs::x, 0.0),
                                          (float)(double)model->element.getProperty (IDs::y, 0.0),
                                          (float)(double)model->element.getProperty (IDs::width, 1.0),
                                          (float)(double)model->element.getProperty (IDs::height, 1.0));
                const auto& f = *regionFilter;
                const auto overlaps = f.getWidth() > 0.0f && f.getHeight() > 0.0f && r.getWidth() > 0.0f &&
                                      r.getHeight() > 0.0f && f.intersects (r);

                if (!f.contains (r) && !overlaps)
                    continue;
            }

            kept.push_back (model.get());
        }
    }

    std::stable_sort (kept.begin(), kept.end(),
                      [] (const Widget* a, const Widget* b) { return Widget::drawnBefore (*a, *b); });

    for (const auto* model : kept)
    {
        auto component =
            factory != nullptr ? factory (processor, model->element, model->pluginId, model->widgetId) : nullptr;

        if (component == nullptr)
            continue;

        const auto [it, inserted] = widgets.try_emplace ({model->pluginId, model->widgetId}, std::move (component));

        if (!inserted)
            continue;

        it->second->setVisible (true);

        if (it->second->getParentComponent() != &stage)
            stage.addAndMakeVisible (*it->second);
    }

    layoutWidgets();

    std::vector<std::shared_ptr<RenderSlot>> list;

    for (auto* widget : getStageWidgets())
        list.push_back (widget->getRenderSlot());

    {
        const juce::SpinLock::ScopedLockType sl (renderListLock);
        renderWidgets.swap (list);
    }

    requestFrame();
}

void TouchField::requestReload()
{
    // In an edit, or while a message from the room is handled: the session
    // rebuilds once at the end and says so.
    if (processor.getSessionEditDepth() > 0 || processor.isHandlingRoomMessage())
    {
        reloadPending = true;
        return;
    }

    // The field hears a map change before the session has rebuilt its widget
    // models from it; the reload waits for the queue, after the session.
    if (reloadQueued)
        return;

    reloadQueued = true;
    callOnTimer (
        [this]
        {
            reloadQueued = false;
            loadMap();
        });
}

void TouchField::sessionEditFinished()
{
    if (reloadPending)
    {
        reloadPending = false;
        loadMap();
    }
}

void TouchField::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (IDs::MAP) &&
        (property == IDs::sunClockShiftHours || property == IDs::sunClockLockedMinute || property == IDs::lightFalloff))
    {
#if !VQ_BRIDGE_BUILD
        lightPropertiesChanged();
#endif
        return;
    }

    if (isWidgetType (tree.getType()))
        return;

    requestReload();
}

void TouchField::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { requestReload(); }
void TouchField::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { requestReload(); }
void TouchField::valueTreeChildOrderChanged (juce::ValueTree&, int, int) { requestReload(); }
void TouchField::valueTreeParentChanged (juce::ValueTree&) { requestReload(); }

void TouchField::valueTreeRedirected (juce::ValueTree&)
{
#if !VQ_BRIDGE_BUILD
    lightPropertiesChanged();
#endif
    requestReload();
}

//==============================================================================
std::vector<WidgetComponent*> TouchField::getWidgetsAtPosition (juce::Point<float> position) const
{
    const auto p = stage.getLocalPoint (this, position);
    std::vector<WidgetComponent*> under;

    for (auto* widget : getStageWidgets())
    {
        const auto b = widget->getBounds();

        if ((float)b.getX() <= p.x && p.x < (float)b.getRight() && (float)b.getY() <= p.y && p.y < (float)b.getBottom())
            under.push_back (widget);
    }

    return under;
}

void TouchField::touchDown (int touchId, juce::Point<float> p, float pressure, juce::Time time, juce::uint16,
                            juce::uint16)
{
    recordTrail (touchId, p);

    // Asked for once the pads under it have published the press: a frame
    // begun before would leave it to the one after.
    const juce::ScopeGuard askForTheFrame{[this] { requestPressFrame(); }};

    if (touchId >= 0 && touchId <= 9)
    {
        debugTouches[(size_t)touchId] = {p, pressure, true};

        if (debugMode)
            repaint();
    }

    lastPositions[touchId] = p;
    const auto under = getWidgetsAtPosition (p);

    if (under.empty())
    {
        capturedWidgets.erase (touchId);
        return;
    }

    capturedWidgets[touchId] = under;

    for (auto* widget : under)
        if (widget->isVisible())
            widget->handleTouchDown (touchId, pressure, p, time);
}

void TouchField::touchMove (int touchId, juce::Point<float> p, float pressure, juce::Time time, juce::uint16,
                            juce::uint16)
{
    recordTrail (touchId, p);
    requestFrame();

    if (touchId >= 0 && touchId <= 9)
    {
        debugTouches[(size_t)touchId] = {p, pressure, true};

        if (debugMode)
            repaint();
    }

    const auto found = lastPositions.find (touchId);
    const auto prev = found != lastPositions.end() ? found->second : p;
    const auto now = getWidgetsAtPosition (p);
    const auto captured = capturedWidgets.find (touchId);
    const auto before = captured != capturedWidgets.end() ? captured->second : std::vector<WidgetComponent*>{};

    const auto a = stage.getLocalPoint (this, prev);
    const auto b = stage.getLocalPoint (this, p);
    const auto contains = [] (const std::vector<WidgetComponent*>& list, WidgetComponent* w)
    { return std::find (list.begin(), list.end(), w) != list.end(); };

    std::vector<Transition> transitions;

    for (auto* widget : getStageWidgets())
    {
        const auto inNow = contains (now, widget);
        const auto inBefore = contains (before, widget);

        if (inNow && inBefore)
            continue;

        const auto r = widget->getBounds();
        const auto clip =
            geometry::clipPath (a, b, (float)r.getX(), (float)r.getY(), (float)r.getRight(), (float)r.getBottom());

        if (inNow)
        {
            if (widget->isVisible())
                transitions.push_back (clip.hit ? Transition{clip.tEnter, true, widget, clip.edge}
                                                : Transition{0.0f, true, widget, std::nullopt});
        }
        else if (inBefore)
        {
            transitions.push_back ({clip.hit ? clip.tExit : 0.0f, false, widget, std::nullopt});
        }
        else if (clip.hit && clip.tEnter < clip.tExit && widget->isVisible())
        {
            transitions.push_back ({clip.tEnter, true, widget, clip.edge});
            transitions.push_back ({clip.tExit, false, widget, std::nullopt});
        }
    }

    std::stable_sort (transitions.begin(), transitions.end(),
                      [] (const Transition& x, const Transition& y)
                      {
                          if (x.t != y.t)
                              return x.t < y.t;

                          return x.entering && !y.entering;
                      });

    for (const auto& transition : transitions)
    {
        const auto q = prev + (p - prev) * transition.t;

        if (transition.entering)
            transition.widget->handleTouchEnter (touchId, pressure, q, transition.edge, time);
        else
            transition.widget->handleTouchUp (touchId, q, time);
    }

    for (auto* widget : before)
        if (contains (now, widget) && widget->isVisible())
            widget->handleTouchMove (touchId, pressure, p, time);

    if (!now.empty())
        capturedWidgets[touchId] = now;
    else
        capturedWidgets.erase (touchId);

    lastPositions[touchId] = p;
}

void TouchField::touchUp (int touchId, juce::Point<float> p, juce::Time time, juce::uint16, juce::uint16)
{
    {
        const juce::SpinLock::ScopedLockType sl (trailLock);
        liveTouches.erase (touchId);
    }

    if (touchId >= 0 && touchId <= 9)
    {
        debugTouches[(size_t)touchId].active = false;

        if (debugMode)
            repaint();
    }

    lastPositions.erase (touchId);

    if (const auto captured = capturedWidgets.find (touchId); captured != capturedWidgets.end())
    {
        const auto list = captured->second;
        capturedWidgets.erase (captured);

        for (auto* widget : list)
            widget->handleTouchUp (touchId, p, time);
    }
}

//==============================================================================
namespace
{
    float mousePressure (const juce::MouseEvent& e) { return e.pressure > 0.0f ? juce::jmin (e.pressure, 1.0f) : 1.0f; }
} // namespace

void TouchField::mouseDown (const juce::MouseEvent& e)
{
    touchDown (e.source.getIndex(), e.position, mousePressure (e), e.eventTime);
}

void TouchField::mouseDrag (const juce::MouseEvent& e)
{
    touchMove (e.source.getIndex(), e.position, mousePressure (e), e.eventTime);
}

void TouchField::mouseUp (const juce::MouseEvent& e) { touchUp (e.source.getIndex(), e.position, e.eventTime); }

void TouchField::paint (juce::Graphics& g)
{
#if !VQ_BRIDGE_BUILD
    if (renderer != nullptr)
        return;
#endif

    g.fillAll (juce::Colour (0xff000000));
}

bool TouchField::keyPressed (const juce::KeyPress& key)
{
    const auto isD = [] (int c) { return c == 'd' || c == 'D'; };

    if (isD ((int)key.getTextCharacter()) || isD (key.getKeyCode()))
    {
        debugMode = !debugMode;
        repaint();
        return true;
    }

    return false;
}

void TouchField::paintOverChildren (juce::Graphics& g)
{
    if (!debugMode)
        return;

    for (const auto& touch : debugTouches)
    {
        if (!touch.active)
            continue;

        const auto x = touch.position.x;
        const auto y = touch.position.y;
        g.setColour (juce::Colour (0xff00ffff).withAlpha ((juce::uint8)0x99));
        g.fillEllipse (x - 30.0f, y - 30.0f, 60.0f, 60.0f);
        const auto r = touch.pressure * 20.0f + 10.0f;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0xcc));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        g.setColour (juce::Colour (0xffff0000));
        g.drawLine (x - 5.0f, y, x + 5.0f, y, 1.0f);
        g.drawLine (x, y - 5.0f, x, y + 5.0f, 1.0f);
    }

    g.setColour (juce::Colour (0xffffff00));
    g.setFont (12.0f);
    g.drawText ("DEBUG MODE (Press 'D' to toggle)", labelArea.withHeight (20), juce::Justification::centredTop, true);
}

//==============================================================================
void TouchField::recordTrail (int touchId, juce::Point<float> position)
{
    const juce::SpinLock::ScopedLockType sl (trailLock);

    if ((int)liveTouches.size() < maxLiveTouches || liveTouches.count (touchId) > 0)
        liveTouches[touchId] = position;

    touchSamples.push_back ({touchId, position});

    if (touchSamples.size() > maxTouchSamples)
        touchSamples.erase (touchSamples.begin());
}

std::vector<std::shared_ptr<RenderSlot>> TouchField::copyRenderWidgets() const
{
    const juce::SpinLock::ScopedLockType sl (renderListLock);
    return renderWidgets;
}

std::vector<RenderRecord> TouchField::copyShapeRecords() const
{
    const juce::SpinLock::ScopedLockType sl (renderListLock);
    return shapeRecords;
}

std::map<int, juce::Point<float>> TouchField::copyLiveTouches() const
{
    const juce::SpinLock::ScopedLockType sl (trailLock);
    return liveTouches;
}

size_t TouchField::countTouchSamples() const
{
    const juce::SpinLock::ScopedLockType sl (trailLock);
    return touchSamples.size();
}

std::vector<TouchField::TouchSample> TouchField::takeTouchSamples()
{
    std::vector<TouchSample> taken;
    const juce::SpinLock::ScopedLockType sl (trailLock);
    taken.swap (touchSamples);
    return taken;
}

void TouchField::publishShapeRenderState()
{
    const auto v = getVisibleRect();
    std::vector<RenderRecord> list;
    const auto width = (float)getWidth();

    if (getWidth() > 0 && getHeight() > 0 && shapes.has_value() && !shapes->empty() && v.getWidth() > 0.0f &&
        v.getHeight() > 0.0f)
    {
        const auto u = width / v.getWidth();
        const auto border = juce::jmax (0.006f * u, 1.5f);
        const auto corner = juce::jmax (0.008f * u, 2.0f);
        const auto gap = juce::jmax (shapeGapPx, 0.0f) / u;
        const auto one = 1.0f / u;

        for (size_t k = 0; k < shapes->size(); ++k)
        {
            const auto& shape = (*shapes)[k];
            RenderRecord record;
            record.visible = true;
            record.shapeId = (juce::int32)k + 1;
            record.shapeFlag = shapeFlag;
            record.fillColour = shape.fillColour;
            record.strokeColour = shape.strokeColour;
            record.shapeColour = shape.shapeColour;
            record.shapeValue = shape.value;
            const auto n = juce::jlimit (0, 4, (int)shape.pointCount);
            record.pointCount = n;

            for (size_t i = 0; i < 4; ++i)
                record.sideStyles[i] = shape.sideStyles[i] == 1 ? 1.0f : (shape.sideStyles[i] == 2 ? 2.0f : 0.0f);

            record.borderWidth = border;

            bool allOne = true;

            for (int i = 0; i < n; ++i)
                allOne = allOne && shape.sideStyles[(size_t)i] == 1;

            record.cornerRadius = allOne ? corner : 0.0f;

            auto points = shape.points;

            if (n >= 3 && !(allOne && gap <= 0.0f))
            {
                juce::Point<float> centroid;

                for (int i = 0; i < n; ++i)
                    centroid += points[(size_t)i];

                centroid /= (float)n;

                // Each side moves outward along its normal; corners become the
                // meeting points of their two shifted sides.
                std::array<juce::Point<float>, 4> normals{};
                std::array<float, 4> offsets{};

                for (int i = 0; i < n; ++i)
                {
                    const auto p0 = shape.points[(size_t)i];
                    const auto p1 = shape.points[(size_t)((i + 1) % n)];
                    const auto d = p1 - p0;
                    const auto length = juce::jmax (d.getDistanceFromOrigin(), 1.0e-6f);
                    auto normal = juce::Point<float> (d.y, -d.x) / length;
                    const auto mid = (p0 + p1) * 0.5f;

                    if ((mid - centroid).x * normal.x + (mid - centroid).y * normal.y < 0.0f)
                        normal = -normal;

                    const auto shift = shape.sideStyles[(size_t)i] == 1 ? gap : one;
                    normals[(size_t)i] = normal;
                    offsets[(size_t)i] = normal.x * p0.x + normal.y * p0.y + shift;
                }

                for (int i = 0; i < n; ++i)
                {
                    const auto prevSide = (size_t)((i + n - 1) % n);
                    const auto side = (size_t)i;
                    const auto n1 = normals[prevSide];
                    const auto n2 = normals[side];
                    const auto det = n1.x * n2.y - n1.y * n2.x;

                    if (std::abs (det) <= 1.0e-6f)
                        continue;

                    points[side] = {(offsets[prevSide] * n2.y - n1.y * offsets[side]) / det,
                                    (n1.x * offsets[side] - offsets[prevSide] * n2.x) / det};
                }
            }

            juce::Rectangle<float> box;

            for (int i = 0; i < n; ++i)
            {
                const auto converted = (points[(size_t)i] - v.getPosition()) * u;
                record.points[(size_t)i] = converted;
                box = i == 0 ? juce::Rectangle<float> (converted, converted) : box.getUnion ({converted, converted});
            }

            box = box.reduced (border / 2.0f);
            record.bounds = box.withSize (juce::jmax (box.getWidth(), 0.0f), juce::jmax (box.getHeight(), 0.0f));
            record.shapeBounds = record.bounds;

            if (n >= 3)
                list.push_back (record);
        }
    }

    {
        const juce::SpinLock::ScopedLockType sl (renderListLock);
        shapeRecords.swap (list);
    }

    requestFrame();
}

//==============================================================================
#if VQ_BRIDGE_BUILD
void TouchField::requestFrame() {}

void TouchField::requestPressFrame() {}
void TouchField::handOverVisibleRect() {}
#endif
} // namespace vq_touchfield
