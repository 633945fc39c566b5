// The C0 control bytes (and DEL) that the console reads from the keyboard or from standard
// input and acts on, by name.
#pragma once

namespace platform::controls {

inline constexpr unsigned char EndOfTransmission = 0x04;  // Ctrl-D
inline constexpr unsigned char Bell = 0x07;               // ends a control string
inline constexpr unsigned char Backspace = 0x08;
inline constexpr unsigned char LineFeed = 0x0A;
inline constexpr unsigned char CarriageReturn = 0x0D;
inline constexpr unsigned char Cancel = 0x18;      // CAN
inline constexpr unsigned char Substitute = 0x1A;  // SUB
inline constexpr unsigned char Escape = 0x1B;
inline constexpr unsigned char Delete = 0x7F;

}  // namespace platform::controls
