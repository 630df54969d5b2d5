// Placeholder: the host platform's sources replace this file.
namespace korvane {}
