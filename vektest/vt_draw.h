// The fixed parts of vektest's screen, its mode boxes and indicators.
#pragma once

void vt_draw_main();  // header box, command list, legend
// The box of a mode at rows 13-18: title in the top border, four inner
// lines, " Press Any Key To Exit " in the bottom border.
void vt_draw_box(const char* title, const char* const lines[4]);
void vt_clear_box();

enum class Indicator { CarrierDetect, ReceiveData, TransmitData, PushToTalk };
void vt_indicator(Indicator which, int active);
