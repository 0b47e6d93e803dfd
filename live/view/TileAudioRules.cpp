/*
 * Settles a tile's audio state by elimination: a session without audio, an own login with nothing
 * to change, a channel without audio, and last the mark.
 */
#include "live/view/TileAudioRules.h"

namespace liveview {

TileAudioMarks tileAudioMarks(const TileAudioFacts& f) {
    TileAudioMarks m;
    m.audioOn = f.audioOn;
    m.current = f.current;
    if (!f.sessionAudio) {
        if (m.audioOn) {
            m.audioOn = m.current = false;
            m.save = true;
        }
        return m;
    }
    if (!f.sharedLogin && !m.audioOn && !f.canMute) return m;
    if (!f.hasAudio && m.audioOn) {
        m.audioOn = false;
        m.save = true;
    }
    if (m.audioOn || f.canMute) {
        // An own login ignores loss and barring; a shared one with video loss leaves mark at -1.
        if (!f.sharedLogin) m.mark = 1;
        else if (!f.videoLoss) m.mark = f.barred ? 0 : 1;
        m.select = m.current;
    } else {
        m.mark = 0;
        if (m.current) {
            m.current = false;
            m.save = true;
        }
    }
    return m;
}

}  // namespace liveview
