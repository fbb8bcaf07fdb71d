// The control codes the console delivers beyond plain characters, shared by
// the keyboard sources, the line editor, the text-mode reader and the
// viewer's command loop.
#pragma once

namespace platform {

inline constexpr int escapeCode = 27;
inline constexpr int ctrlCCode = 3;
inline constexpr int enterCode = '\r';
inline constexpr int lineFeedCode = '\n';  // Ctrl+Enter
inline constexpr int backspaceCode = '\b';
inline constexpr int deleteCode = 127;
inline constexpr int ctrlZCode = 26;  // ends a text-mode input

// A key read's result when the session must end: the user closed the
// window, or the machine failed (Platform::failure() says why); never a key.
inline constexpr int windowClosed = -1;

// A key read's result when, instead of a key, another figure is asked for
// (a file dropped on the window, the watched file rewritten); only where the
// reader asked for such interruptions, never a key.
inline constexpr int figureRequested = -2;

}  // namespace platform
