/** The fields a schema is saved with; a template takes the same less `isError`. */
export interface SchemaFields {
  name: string
  statusCode: number
  description: string
  schema: string
  exampleBody: string
  isError: boolean
}

export type TemplateFields = Omit<SchemaFields, 'isError'>

export const BLANK_SCHEMA: SchemaFields = {
  name: '',
  statusCode: 200,
  description: '',
  schema: '{}',
  exampleBody: '',
  isError: false,
}

/** The fields a displayed response gives a new schema. */
export function fieldsFromResponse(r: { status: number; statusText: string; body: string }): SchemaFields {
  return {
    name: `${r.status} Response`,
    statusCode: r.status,
    description: r.statusText,
    schema: '{}',
    exampleBody: r.body,
    isError: r.status >= 400,
  }
}

/** A status code the store accepts: a whole number from 0 to 999. */
export function isValidStatus(n: number): boolean {
  return Number.isInteger(n) && n >= 0 && n <= 999
}

/** The text of a failed call: the back end rejects with a plain string. */
export function failureText(err: unknown): string {
  if (typeof err === 'string') return err
  if (err instanceof Error) return err.message
  return 'An unknown error occurred'
}
