#pragma once

// The page that every form's view loads, built into the player from player/page/.
extern const char* const QOV_PLAYER_PAGE_HTML;   // index.html
extern const char* const QOV_PLAYER_PAGE_CSS;    // page.css
extern const char* const QOV_PLAYER_PAGE_SCRIPT; // bridge.js
