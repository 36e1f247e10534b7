// Laying out drive C: for the demo: the MS-DOS books and the Windows edition's tables of the
// sample, and each Windows product's templates - the empty ZovadEzare tables its Paradox tables
// become - made on the server through the client's create-table call in the templates' own
// alias and copied into the product's root.
#pragma once

#include <ostream>

namespace demo {

// The alias and directory where the templates are made.
inline constexpr char kTemplateAlias[] = "MODELOS";
inline constexpr char kTemplateDirectory[] = "C:\\BREVANT\\MODELOS";

// Writes the sample trees below the host directory of C:, replacing what is there. Raises
// std::runtime_error when C: is not mapped.
void WriteSampleTrees(std::ostream& out);
// Makes the templates on the server (the session must be open: DefaultSession) and copies them
// into the products' roots. The alias kTemplateAlias must name kTemplateDirectory. Raises
// std::runtime_error when the server refuses a table or a file cannot be copied.
void MakeTemplates(std::ostream& out);

}  // namespace demo
