/*
 * Each prompt records its inputs in public vectors and, where it returns an answer, pops the front
 * of a queue the test fills beforehand; an empty queue gives no, cancel or Discard. messages and
 * details stay index-aligned: ShowMessage appends an empty detail and ShowMessageWithDetails
 * overwrites that slot.
 */
#pragma once
// Answers the program's modal boxes and choosers from queued answers and
// records what was asked.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/Prompter.h"

class FakePrompter : public vantrel::ui::Prompter {
public:
    using vantrel::ui::Prompter::ShowMessage;
    void ShowMessage(const std::string& text) override
    {
        messages.push_back(text);
        details.emplace_back();
    }
    bool AskYesNo(QWidget*, const std::string& text, const std::string& caption) override
    {
        questions.push_back(text);
        questionCaptions.push_back(caption);
        // With nothing queued, every question is answered no.
        if (yesNoAnswers.empty())
            return false;
        bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> ChooseFolder(QWidget* owner) override
    {
        folderOwners.push_back(owner);
        return Next(folderAnswers);
    }
    std::optional<std::string> ChooseOpenFile(const std::string& filter) override
    {
        openFilters.push_back(filter);
        return Next(openFileAnswers);
    }

    vantrel::ui::UnsentEditsAnswer AskUnsentEdits(QWidget* owner, const std::string& text) override
    {
        unsentQuestions.push_back(text);
        unsentOwners.push_back(owner);
        if (unsentAnswers.empty())
            return vantrel::ui::UnsentEditsAnswer::Discard;
        vantrel::ui::UnsentEditsAnswer answer = unsentAnswers.front();
        unsentAnswers.pop_front();
        return answer;
    }

    std::vector<std::string> messages;
    std::vector<std::string> details;  // each message's details ("" when it had none)
    std::vector<std::string> unsentQuestions;
    std::vector<QWidget*> unsentOwners;
    std::deque<vantrel::ui::UnsentEditsAnswer> unsentAnswers;  // empty queue = Discard
    std::vector<std::string> questions;
    std::vector<std::string> questionCaptions;
    std::vector<std::string> openFilters;
    std::vector<QWidget*> folderOwners;
    std::deque<bool> yesNoAnswers;
    std::deque<std::optional<std::string>> folderAnswers;    // empty queue = cancelled
    std::deque<std::optional<std::string>> openFileAnswers;  // empty queue = cancelled

protected:
    void ShowMessageWithDetails(const std::string& text, const std::string& shownDetails) override
    {
        // The size check catches a test's ShowMessage override that records nothing, so an earlier
        // message's details are never overwritten.
        std::size_t before = details.size();
        ShowMessage(text);  // a test's own ShowMessage hears every box
        if (details.size() > before)
            details.back() = shownDetails;
    }

private:
    // Pops the front answer, which may itself be nullopt to script a cancel partway through a
    // sequence.
    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& queue)
    {
        if (queue.empty())
            return std::nullopt;
        auto answer = queue.front();
        queue.pop_front();
        return answer;
    }
};
