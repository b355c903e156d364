// The whole run after start-up: dialogue, discovery, conversion, closing screen. Never returns.
#pragma once

[[noreturn]] void RunConverter();
