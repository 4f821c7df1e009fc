/*
 * Drives a touch field on a live session from lines on standard input. A detached thread reads the
 * lines into a queue; poll(), on the message thread, first waits for the session, then for
 * widgets, and after that answers the queue in order. Waits and pixel reads stay pending across
 * polls and hold back the lines after them, so answers come out in the order of the lines. With GL
 * on, the render thread reads the requested pixel after a frame and leaves the result, under
 * pixelLock, for a later poll to print.
 */
#pragma once

// The touch-field side of vq_peer_probe: --touch-field WxH --pads FILE
// [--connection P2P|DAEMON], with its lines on standard input.

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/session/SystemicProcessor.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

#include "plugin/model/files/DataFolders.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vq_probe
{
/** Once the session is established, puts FILE's pads into this peer's own
    PLUGIN (making that element when nothing has yet), keeps an off-screen
    touch field on the session, and answers the lines of standard input, one
    at a time, on the message thread. */
class TouchFieldProbe
{
public:
    TouchFieldProbe (vq_touchfield::SystemicProcessor& sessionToUse, int widthToUse, int heightToUse,
                     juce::ValueTree padsToUse, juce::String connectionToUse, bool glToUse = false)
        : session (sessionToUse)
        , width (widthToUse)
        , height (heightToUse)
        , pads (std::move (padsToUse))
        , connection (std::move (connectionToUse))
        , gl (glToUse)
    {
    }

    ~TouchFieldProbe()
    {
        *alive = false;

        // The renderer's afterFrame calls back into this object, so it is detached while the lock
        // and the pixel state still exist.
        if (field != nullptr)
            field->detachGLRenderer();
    }

    /** Called from the main loop, on the message thread. */
    void poll()
    {
        // A null field means not started. start() makes the field, so it runs once, and answering
        // begins in a later poll.
        if (field == nullptr)
        {
            if (session.isSessionEstablished())
                start();

            return;
        }

        // Lines that arrive before the field has widgets stay in the queue. The ready line goes
        // out once, ahead of the first answer.
        if (!announced && !field->getWidgets().empty())
        {
            announced = true;

            if (gl)
            {
                // As the editor does: the shader cache under the user root, the
                // renderer, then the built-in look.
                vq_touchfield::aldetail::setShaderCacheFolder (klom::userDataFolder().getChildFile ("Shader Cache"));
                field->attachGLRenderer();
                field->pushLightSettings (vq_touchfield::gl::PadLightingSettings::fromJson());

                if (auto* renderer = field->getRenderer())
                    renderer->afterFrame = [this] { readRequestedPixel(); };
            }

            print ("VQ_TOUCH_READY plugin=" + juce::String (ownPluginId()) +
                   " widgets=" + juce::String ((int)field->getWidgets().size()));
        }

        if (!announced)
            return;

        // One poll answers as many lines as it can. After "wait 100" and "bounds", the first pass
        // starts the wait and the next one returns; the bounds are read once the wait's VQ_OK is
        // printed.
        for (;;)
        {
            finishWait();
            finishPixel();

            // Returns instead of looping, so the message loop can run and frames can be drawn
            // while something is pending.
            if (pendingAfterWait || pendingPixel)
                return;

            juce::String line;

            {
                // Held just to take one line, so the reader can go on adding lines while this one
                // is answered.
                const std::lock_guard<std::mutex> sl (linesLock);

                if (lines.empty())
                    return;

                line = lines.front();
                lines.pop_front();
            }

            // Prints nothing for wait, pixel and trailpixel, whose answer() is empty; finishWait()
            // or finishPixel() prints their result later.
            print (answer (line));
        }
    }

private:
    static void print (const juce::String& line)
    {
        if (line.isEmpty())
            return;

        std::printf ("%s\n", line.toRawUTF8());
        // Output to a pipe is buffered, so without the flush the other side could wait for an
        // answer that is still held here.
        std::fflush (stdout);
    }

    juce::ValueTree ownPlugin() const
    {
        const auto own = session.getUuid();

        // Compares parsed ids, not text, so the way the id is written with or without dashes makes
        // no difference. With no TOUCHFIELD element the loop has nothing to visit.
        for (const auto& child : session.getSessionMap().getChildWithName (vq_touchfield::IDs::TOUCHFIELD))
            if (child.hasType (vq_touchfield::IDs::PLUGIN) &&
                juce::Uuid (child.getProperty (vq_touchfield::IDs::peerUuid).toString()) == own)
                return child;

        return {};
    }

    // Gives -1 while this peer has no PLUGIN, as an invalid tree returns the default.
    int ownPluginId() const { return ownPlugin().getProperty (vq_touchfield::IDs::pluginId, -1); }

    void start()
    {
        {
            // One edit spans all changes to the map: the elements, the pads and the connection.
            // The block closes it before the touch field is made.
            const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (session);
            auto& map = session.getSessionMap();
            auto touchField = map.getChildWithName (vq_touchfield::IDs::TOUCHFIELD);

            if (!touchField.isValid())
            {
                touchField = juce::ValueTree (vq_touchfield::IDs::TOUCHFIELD);
                // canonicalInsertionIndex picks the place among the siblings, so the map keeps its
                // canonical child order. The null means no undo manager.
                map.addChild (touchField, vq_touchfield::canonicalInsertionIndex (map, touchField), nullptr);
            }

            auto plugin = ownPlugin();

            if (!plugin.isValid())
            {
                // The smallest plug-in id nobody in the room uses.
                std::set<int> used;

                // An element without an id counts as using 0.
                for (const auto& child : touchField)
                    used.insert ((int)child.getProperty (vq_touchfield::IDs::pluginId, 0));

                int id = 0;

                // With 0, 1 and 3 in use this stops at 2.
                while (used.count (id) > 0)
                    ++id;

                plugin = juce::ValueTree (vq_touchfield::IDs::PLUGIN);
                plugin.setProperty (vq_touchfield::IDs::pluginId, id, nullptr);
                plugin.setProperty (vq_touchfield::IDs::peerUuid, session.getUuid().toDashedString(), nullptr);
                touchField.addChild (plugin, vq_touchfield::canonicalInsertionIndex (touchField, plugin), nullptr);
            }

            // A ValueTree can have one parent only, so copies go into the map and the given pads
            // keep theirs. Pads already in an existing PLUGIN stay beside the new ones.
            for (const auto& child : pads)
            {
                auto copy = child.createCopy();
                plugin.addChild (copy, vq_touchfield::canonicalInsertionIndex (plugin, copy), nullptr);
            }

            // An empty connection leaves the map's own setting alone.
            if (connection.isNotEmpty())
                map.setProperty (vq_touchfield::IDs::connection, connection, nullptr);
        }

        field = std::make_unique<vq_touchfield::TouchField> (session);
        field->setSize (width, height);

        if (gl)
        {
            // A window of its own, exactly the field, with no title bar or border.
            field->setName ("KLOM touch probe");
            field->setOpaque (true);
            field->addToDesktop (0);
            field->setVisible (true);
        }

        // Last, so the field exists before the first line can be queued.
        startReading();
    }

    void startReading()
    {
        // Detached because getline blocks until input comes, and joining the thread could hang at
        // exit. It holds its own copy of the shared flag, which can therefore be read even after
        // the probe is gone.
        std::thread (
            [this, alive = alive]
            {
                std::string line;

                while (std::getline (std::cin, line))
                {
                    // Looked at after each blocking read, before the queue or its lock is used.
                    if (!*alive)
                        return;

                    const std::lock_guard<std::mutex> sl (linesLock);
                    // Trimming also removes the carriage return of a line that ends in CR LF.
                    lines.push_back (juce::String::fromUTF8 (line.c_str()).trim());
                }
            })
            .detach();
    }

    // Starts with a space so that entries can be strung together: " 0:3" is widget 3 of plug-in 0.
    static juce::String key (const vq_touchfield::WidgetComponent& widget)
    {
        return " " + juce::String (widget.pluginId) + ":" + juce::String (widget.widgetId);
    }

    juce::ValueTree findWidgetElement (const juce::ValueTree& parent, int widgetId) const
    {
        // Depth first, so a widget nested in another element is found too. Elements that are not
        // widgets are searched but do not match themselves.
        for (const auto& child : parent)
        {
            if (vq_touchfield::isWidgetType (child.getType()) &&
                (int)child.getProperty (vq_touchfield::IDs::widgetId, -1) == widgetId)
                return child;

            if (auto found = findWidgetElement (child, widgetId); found.isValid())
                return found;
        }

        return {};
    }

    juce::String answer (const juce::String& line)
    {
        // Two spaces in a row make an empty word, which changes the count, and a command with a
        // wrong count ends as an unknown line. The counts below include the command itself.
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        const auto& command = words[0];
        const auto number = [&] (int i) { return words[i].getFloatValue(); };
        // Takes two neighbouring words as x and y, so point (2) reads words 2 and 3.
        const auto point = [&] (int i) { return juce::Point<float> (number (i), number (i + 1)); };
        const auto now = juce::Time::getCurrentTime();

        if (command == "down" && words.size() == 5)
        {
            field->touchDown (words[1].getIntValue(), point (2), number (4), now);
            return "VQ_OK";
        }

        if (command == "move" && words.size() == 5)
        {
            field->touchMove (words[1].getIntValue(), point (2), number (4), now);
            return "VQ_OK";
        }

        // One word fewer than down and move, because touchUp takes no further value after the
        // position.
        if (command == "up" && words.size() == 4)
        {
            field->touchUp (words[1].getIntValue(), point (2), now);
            return "VQ_OK";
        }

        if (command == "at" && words.size() == 3)
        {
            juce::String text ("VQ_AT");

            for (const auto* widget : field->getWidgetsAtPosition (point (1)))
                text << key (*widget);

            return text;
        }

        if (command == "view" && words.size() == 6)
        {
            field->setMapView (words[1].getIntValue(), {number (2), number (3), number (4), number (5)});
            return "VQ_OK";
        }

        if (command == "tomap" && words.size() == 3)
        {
            const auto m = field->viewToMap (point (1));
            return "VQ_MAP " + juce::String (m.x) + " " + juce::String (m.y);
        }

        if (command == "bounds" && words.size() == 1)
        {
            juce::String text ("VQ_BOUNDS");

            for (const auto* widget : field->getStageWidgets())
            {
                const auto b = widget->getBounds();
                // An entry reads " 0:3=10,20,40,40,1": plug-in and widget, x, y, width, height,
                // then 1 when visible.
                text << key (*widget) << "=" << b.getX() << "," << b.getY() << "," << b.getWidth() << ","
                     << b.getHeight() << "," << (widget->isVisible() ? 1 : 0);
            }

            return text;
        }

        if (command == "region" && words.size() == 2 && words[1] == "none")
        {
            // Setting the filter is a plain assignment, so loadMap() follows it here and in the
            // next command to load the map under the new filter.
            field->regionFilter.reset();
            field->loadMap();
            return "VQ_OK";
        }

        if (command == "region" && words.size() == 5)
        {
            field->regionFilter = juce::Rectangle<float> (number (1), number (2), number (3), number (4));
            field->loadMap();
            return "VQ_OK";
        }

        // The name is checked first because building a juce::Identifier needs a valid one.
        if (command == "set" && words.size() == 4 && juce::Identifier::isValidIdentifier (words[2]))
        {
            // The search is limited to this peer's own PLUGIN, so another peer's widget with the
            // same id is not changed.
            auto element = findWidgetElement (ownPlugin(), words[1].getIntValue());

            if (!element.isValid())
                return "VQ_ERR no such widget";

            const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (session);
            // The value is stored as a number; text that is not one becomes 0.
            element.setProperty (juce::Identifier (words[2]), words[3].getDoubleValue(), nullptr);
            return "VQ_OK";
        }

        if (command == "trail" && words.size() == 1)
            return "VQ_TRAIL live=" + juce::String ((int)field->copyLiveTouches().size()) +
                   " samples=" + juce::String ((int)field->countTouchSamples());

        if (command == "look" && words.size() == 3)
        {
            // Works on a copy, so an unknown field name leaves the field's settings as they were.
            auto look = field->lookSettings;

            if (!look.setField (words[1], words[2]))
                return "VQ_ERR unknown look field " + words[1];

            field->pushLightSettings (look);
            return "VQ_OK";
        }

        if (command == "frames" && words.size() == 1)
        {
            const auto* renderer = field->getRenderer();
            return "VQ_FRAMES n=" + juce::String (renderer != nullptr ? renderer->getFramesRendered() : 0);
        }

        // Without a renderer no frame would ever bring an answer, so the line falls through to the
        // unknown line error.
        if (command == "pixel" && words.size() == 3 && field->getRenderer() != nullptr)
        {
            // Answered from the next frame drawn, on the render thread.
            const std::lock_guard<std::mutex> sl (pixelLock);
            // Request, cleared answer and mode change under one lock, so the render thread cannot
            // see a new request next to an old answer.
            pixelRequest = juce::Point<int> (words[1].getIntValue(), words[2].getIntValue());
            pixelAnswer = {};
            pixelWhenTouchDrawn = false;
            // Ten seconds from now. If no frame has answered by then, finishPixel() prints an
            // error and the queue moves on.
            pixelDeadlineMs = juce::Time::getMillisecondCounterHiRes() + 10000.0;
            pendingPixel = true;

            // The field draws only when something changed: this asks for the frame.
            field->requestFrame();
            return {};
        }

        if (command == "trailpixel" && words.size() == 5 && field->getRenderer() != nullptr)
        {
            // A move, and the pixel under it as the frame that drew the move
            // shows it: how many frames went by before the line came, or
            // before its answer was read, does not change what it sees. The
            // move and the request go in together, under the lock the render
            // thread reads with (see readRequestedPixel).
            const std::lock_guard<std::mutex> sl (pixelLock);
            field->touchMove (words[1].getIntValue(), point (2), number (4), now);
            // The read uses whole pixels, so a touch at 40.6, 20.2 is read at 41, 20.
            pixelRequest = point (2).roundToInt();
            pixelAnswer = {};
            pixelWhenTouchDrawn = true;
            pixelDeadlineMs = juce::Time::getMillisecondCounterHiRes() + 10000.0;
            pendingPixel = true;
            return {};
        }

        if (command == "record" && words.size() == 2)
        {
            for (const auto& [key, widget] : field->getWidgets())
            {
                // The field may show other peers' widgets with the same widget id, so the plug-in
                // id has to match too.
                if (widget->widgetId != words[1].getIntValue() || widget->pluginId != ownPluginId())
                    continue;

                const auto r = widget->copyRenderRecord();
                return "VQ_RECORD " + juce::String (r.bounds.getX()) + " " + juce::String (r.bounds.getY()) + " " +
                       juce::String (r.bounds.getWidth()) + " " + juce::String (r.bounds.getHeight()) + " " +
                       juce::String (r.borderWidth) + " " + juce::String::toHexString ((int)r.strokeColour) + " " +
                       juce::String::toHexString ((int)r.fillColour) + " " + juce::String ((int)r.edges) + " " +
                       juce::String ((int)r.shakes);
            }

            return "VQ_ERR no such widget";
        }

        if (command == "wait" && words.size() == 2)
        {
            // The next line waits; the message loop keeps running meanwhile.
            waitUntilMs = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, words[1].getIntValue());
            pendingAfterWait = true;
            return {};
        }

        return "VQ_ERR unknown line";
    }

    /** Render thread, after a frame, with its target bound: reads the asked pixel. */
    void readRequestedPixel()
    {
        const std::lock_guard<std::mutex> sl (pixelLock);

        // Leaves an answer that has not been collected yet untouched by later frames.
        if (!pixelRequest.has_value() || pixelAnswer.isNotEmpty())
            return;

        // A frame that ends with the touch's sample taken drew it: the sample
        // went in with the request, and one frame after another takes them.
        if (pixelWhenTouchDrawn && field->countTouchSamples() > 0)
            return;

        using namespace juce::gl;
        GLint viewport[4] = {};
        glGetIntegerv (GL_VIEWPORT, viewport);
        // OpenGL counts rows from the bottom while the request counts from the top. In a viewport
        // 600 high, row 0 becomes 599 and row 599 becomes 0.
        const auto x = pixelRequest->x, y = viewport[3] - 1 - pixelRequest->y;

        // Checked after the flip, so a request below the field shows up as a negative y.
        if (x < 0 || y < 0 || x >= viewport[2] || y >= viewport[3])
        {
            pixelAnswer = "VQ_ERR outside the field";
            return;
        }

        juce::uint8 rgba[4] = {};
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // Red, green, blue and alpha as whole numbers from 0 to 255.
        pixelAnswer = "VQ_PIXEL " + juce::String (rgba[0]) + " " + juce::String (rgba[1]) + " " +
                      juce::String (rgba[2]) + " " + juce::String (rgba[3]);
    }

    void finishPixel()
    {
        // Set and read on the message thread alone, so it needs no lock.
        if (!pendingPixel)
            return;

        juce::String answerText;

        {
            const std::lock_guard<std::mutex> sl (pixelLock);

            // Keeps waiting while there is neither an answer nor a passed deadline. An answer that
            // came in time for this check is used even past the deadline.
            if (pixelAnswer.isEmpty() && juce::Time::getMillisecondCounterHiRes() < pixelDeadlineMs)
                return;

            answerText = pixelAnswer.isNotEmpty() ? pixelAnswer : juce::String ("VQ_ERR no frame");
            // Dropping the request stops a late frame from writing an answer that the next pixel
            // line would take for its own.
            pixelRequest.reset();
            pixelAnswer = {};
        }

        pendingPixel = false;
        // Printed after the lock is released, so a slow reader of the output does not hold up the
        // render thread.
        print (answerText);
    }

    /** The answer of a wait comes when it is over. */
    void finishWait()
    {
        // Checked once per loop turn in poll(), so the real wait is at least the asked time and
        // ends with the first poll after it.
        if (pendingAfterWait && juce::Time::getMillisecondCounterHiRes() >= waitUntilMs)
        {
            pendingAfterWait = false;
            print ("VQ_OK");
        }
    }

private:
    vq_touchfield::SystemicProcessor& session;
    const int width, height;
    const juce::ValueTree pads;
    const juce::String connection;
    const bool gl;
    // Null until start() has run; poll() uses this to tell the two stages apart.
    std::unique_ptr<vq_touchfield::TouchField> field;
    bool announced = false;
    double waitUntilMs = 0.0;
    bool pendingAfterWait = false;
    bool pendingPixel = false;
    // Guards the request, the mode flag and the answer, which the message thread and the render
    // thread share. The deadline stays on the message thread.
    std::mutex pixelLock;
    std::optional<juce::Point<int>> pixelRequest;
    bool pixelWhenTouchDrawn = false; // under pixelLock
    juce::String pixelAnswer;
    double pixelDeadlineMs = 0.0;
    // Guards the queue between the reading thread and poll().
    std::mutex linesLock;
    std::deque<juce::String> lines;
    // Shared and not a plain member, because the detached thread may outlive this object.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
} // namespace vq_probe
