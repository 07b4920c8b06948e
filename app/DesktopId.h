#pragma once

namespace earmark {

// Earmark's one desktop ID (reverse DNS of the product's web address): the
// desktop entry's and the metainfo's name, the icon name, the window class and
// the session-bus name.
inline constexpr char kDesktopId[] = "org.example.Earmark";

}  // namespace earmark
