/*
 * Looks a template up by id, main templates first, and returns the first match; an unknown id is
 * reported on standard error and the program aborts.
 */
#include "res/DialogTemplate.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel::res {

const DialogTemplate& FindDialogTemplate(int id)
{
    for (const auto* list : {&MainDialogTemplates(), &BackupDialogTemplates()})
        for (const DialogTemplate& dialog : *list)
            if (dialog.id == id)
                return dialog;
    std::fprintf(stderr, "no dialog template %d\n", id);
    std::abort();
}

}  // namespace vantrel::res
