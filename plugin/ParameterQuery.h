#ifndef SNA_PARAMETER_QUERY_H
#define SNA_PARAMETER_QUERY_H
/* The plug-in's own entry points, beside the two that the host's plug-in
 * loader calls (the host never calls these): the parameters of each
 * operator type, for an application that lists them and checks values
 * before it hands them to the operator as XML attributes, and the output
 * columns of each operator type with their meaning. Plain C, so that
 * the caller finds it with dlsym and needs nothing of the plug-in's code.
 *
 *   typedef const SnaParameter* (*SnaParameterQuery)(int type, int* count);
 *   query = (SnaParameterQuery)dlsym(handle, SNA_PARAMETER_QUERY);
 *
 * sna_operator_parameters(type, &count) gives the parameters of the
 * factory's operator type (0 NodeAnalysis, 1 SignificanceLevel, 2
 * Leadership) in their listing order, and their number in *count; for any
 * other type it gives null and sets *count to 0. The array and its texts
 * stay valid while the library is loaded. */

#ifdef __cplusplus
extern "C" {
#endif

/* SnaParameter.kind */
enum {
    SNA_PARAMETER_STRING = 0,
    SNA_PARAMETER_UINT32 = 1, /* unsigned 32-bit integer */
    SNA_PARAMETER_INT32 = 2,  /* signed 32-bit integer */
    SNA_PARAMETER_DOUBLE = 3,
    SNA_PARAMETER_BOOL = 4
};

typedef struct SnaParameter {
    const char* attribute;    /* the XML attribute */
    int kind;                 /* SNA_PARAMETER_... */
    const char* defaultText;  /* the default as attribute text */
    const char* meaning;      /* one line */
    int hasRange;             /* 1 when the editor offers a range of values: */
    int minimum, maximum;     /* its limits (the XML form takes any value of the kind) */
    int hasDefined;           /* 1 when the operator defines only a range of the kind's integers: */
    long long definedMinimum, definedMaximum; /* its limits; an application refuses values outside */
    long long readAsAtMost;   /* above 0: a larger value is read as this one */
    const char* widget;       /* the object name of its widget in the operator's editor */
    int pin;                  /* a column's input pin (its widget a column button); -1 otherwise */
} SnaParameter;

#define SNA_PARAMETER_QUERY "sna_operator_parameters"

const SnaParameter* sna_operator_parameters(int type, int* count);

/* The output columns, found the same way:
 *
 *   typedef const SnaColumn* (*SnaColumnQuery)(int type, int* count);
 *   query = (SnaColumnQuery)dlsym(handle, SNA_COLUMN_QUERY);
 *
 * sna_operator_columns(type, &count) gives every column that the type's
 * output row can hold, in the row's order (a run's row holds those its
 * parameters ask for: Leadership one per requested variant), and their
 * number in *count; null and 0 for any other type. The array and its texts
 * stay valid while the library is loaded. */

typedef struct SnaColumn {
    const char* name;       /* the column's name; null when a parameter names it: */
    const char* parameter;  /* the attribute whose value is the name, else null */
    int typeCode;           /* the host's type code: 75 integer key, 70 floating point */
    const char* typeText;   /* the value's type in words */
    const char* meaning;    /* what the value is, and how it is defined */
} SnaColumn;

#define SNA_COLUMN_QUERY "sna_operator_columns"

const SnaColumn* sna_operator_columns(int type, int* count);

#ifdef __cplusplus
}
#endif

#endif
