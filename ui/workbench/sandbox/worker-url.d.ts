/** Address of the built script sandbox worker (its source file during development). */
declare module 'virtual:sandbox-worker-url' {
  const url: string
  export default url
}
