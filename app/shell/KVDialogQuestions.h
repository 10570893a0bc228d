#pragma once

#include "engine/browsing/KVUserQuestions.h"

// The shell's answer to the engine's questions: each one a sheet on its view's window, and the
// application's own windows brought forward.
class KVDialogQuestions : public KVUserQuestions {
public:
    void ask(GtkWidget* about, const Question& question, std::function<void(int answer)> onAnswer) override;
    void presentActiveWindow() override;
    void bringApplicationForward() override;
};
